// The Win32 backend of the platform layer: the services called for real.
// Private to platform/win32/ and its tests.
//
// The system does the work that the POSIX backend imitates: the name syntax
// and the device names (names go to CreateFileA as they are), the error codes
// (GetLastError), the console's line delivery. What the backend adds is the
// translation of the interface's enums and the layer's own LastError.
//
// Map of the backend:
//   win32.h           this header: <windows.h> and the handle conversions
//   files.cpp         open, close, read, write, pointer, length, type, attributes, identity
//   handles.cpp       what each handle is, decided once
//   process.cpp       standard handles, current directory, drives, environment,
//                     command line, module name, exit, processor faults
//   text.cpp          text between wide characters and code pages, never guessed
//   heap.cpp          the process heap
//   trace_file.cpp    the fault seam's trace file (test builds only)
#pragma once

#include "platform/os_calls.h"
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// <windows.h> names the ANSI or wide form of these services by macros; the
// layer's own functions of the same names must keep theirs.
#undef GetCommandLine
#undef GetCurrentDirectory
#undef GetEnvironmentStrings
#undef GetEnvironmentVariable
#undef GetFileAttributes
#undef GetModuleFileName
#undef SetEnvironmentVariable

namespace plat::detail {

// The system services whose answers a test build lets a test change, as the
// fault seam changes the layer's calls: the 128-bit id of an open file,
// whether a handle is a console, the system's build number, the transfers of
// a handle opened for overlapped I/O with their completion, the reads and the
// time-outs of a communications device (answers that Wine gives otherwise
// than Windows, or devices it does not have). The shipped program calls them directly.
struct SystemCalls {
  BOOL (*fileIdInfo)(HANDLE h, FILE_ID_INFO* info);
  BOOL (*consoleMode)(HANDLE h, DWORD* mode);
  DWORD (*buildNumber)();
  BOOL (*readFile)(HANDLE h, void* data, DWORD n, DWORD* done, OVERLAPPED* o);
  BOOL (*writeFile)(HANDLE h, const void* data, DWORD n, DWORD* done, OVERLAPPED* o);
  BOOL (*overlappedResult)(HANDLE h, OVERLAPPED* o, DWORD* done, BOOL wait);
  BOOL (*getCommTimeouts)(HANDLE h, COMMTIMEOUTS* t);
  BOOL (*setCommTimeouts)(HANDLE h, COMMTIMEOUTS* t);
};
BOOL SystemFileIdInfo(HANDLE h, FILE_ID_INFO* info);
BOOL SystemConsoleMode(HANDLE h, DWORD* mode);
DWORD SystemBuildNumber();
inline BOOL SystemReadFile(HANDLE h, void* data, DWORD n, DWORD* done, OVERLAPPED* o) {
  return ::ReadFile(h, data, n, done, o);
}
inline BOOL SystemWriteFile(HANDLE h, const void* data, DWORD n, DWORD* done, OVERLAPPED* o) {
  return ::WriteFile(h, data, n, done, o);
}
inline BOOL SystemOverlappedResult(HANDLE h, OVERLAPPED* o, DWORD* done, BOOL wait) {
  return ::GetOverlappedResult(h, o, done, wait);
}
inline BOOL SystemGetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) { return ::GetCommTimeouts(h, t); }
inline BOOL SystemSetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) { return ::SetCommTimeouts(h, t); }
inline constexpr SystemCalls kSystemCalls = {
    SystemFileIdInfo, SystemConsoleMode,      SystemBuildNumber,     SystemReadFile,
    SystemWriteFile,  SystemOverlappedResult, SystemGetCommTimeouts, SystemSetCommTimeouts};
#ifdef FIXER_FAULT_SEAM
SystemCalls& System();  // a test puts kSystemCalls back when it is done
#else
inline const SystemCalls& System() { return kSystemCalls; }
#endif

// What a handle is, decided once for each handle that the layer holds
// (handles.cpp): noted at start-up for the standard handles and at the open
// for each handle opened by name, forgotten at its close. A handle that the
// layer does not hold is decided at each call.
struct HandleKind {
  bool console = false;     // a console: read in wide characters (files.cpp)
  bool lineInput = false;   // a console that delivers whole typed lines (ENABLE_LINE_INPUT)
  bool serial = false;      // a communications device: read a line a piece (files.cpp)
  bool timeoutsChanged = false;  // its read time-outs were set by the layer; `timeouts` were the port's
  COMMTIMEOUTS timeouts{};
  bool overlapped = false;  // opened for overlapped I/O: each transfer carries an OVERLAPPED
  bool positioned = false;  // an overlapped disk file: its position is the one below
  int64_t position = 0;
};
// Notes the handle, and makes a handle of an unusual kind usable (handles.cpp).
void NoteHandle(HANDLE h);
// Puts back what NoteHandle changed of the handle's device, and forgets it.
void ForgetHandle(HANDLE h);
// The same for every handle the layer holds, at the exit.
void ReleaseHandles();
HandleKind KindOf(HANDLE h);
// The record of a handle that the layer holds, null for any other.
HandleKind* KnownKind(HANDLE h);

// The entries of a parent's table of handles in the start-up information
// (STARTUPINFO's reserved bytes: a count n, n bytes of marks, n handles, of
// the parent's width), at most the first 3; returns how many (process.cpp).
// An entry whose handle cannot be this program's has the mark 0.
struct HandleTableEntry {
  BYTE mark;
  HANDLE handle;
};
int ReadHandleTable(const BYTE* table, size_t size, HandleTableEntry entries[3]);

// The code page of a name's bytes (see NameFrom): the console's input code
// page for a reply typed at a console, else the ANSI code page (process.cpp).
UINT NameCodePage(NameFrom from);

// Text between wide characters and the bytes of a code page (text.cpp).
// A character that the code page lacks becomes kUnmappable, which no file
// name may hold (123), never a look-alike: NarrowText converts the n wide
// characters (replacing those it cannot convert in place; `scratch` holds n)
// into at most `cap` bytes and returns their count, 0 on failure. WidenText
// converts n bytes into at most `cap` wide characters, and fails (0, with
// ERROR_NO_UNICODE_TRANSLATION) on bytes that are no text of the code page;
// `scratch` holds the bytes again. CP_ACP and CP_OEMCP stand for the
// system's code pages.
inline constexpr wchar_t kUnmappable = L'*';
UINT ActualCodePage(UINT cp);
int NarrowText(UINT cp, wchar_t* wide, int n, char* out, int cap, wchar_t* scratch);
int WidenText(UINT cp, const char* bytes, int n, wchar_t* out, int cap, char* scratch, int scratchCap);
// The most bytes that one wide character takes in the code page.
int MostBytesPerCharacter(UINT cp);

inline HANDLE Native(Handle h) { return reinterpret_cast<HANDLE>(h); }
inline Handle FromNative(HANDLE h) { return reinterpret_cast<Handle>(h); }

// Leaves the system's code of the call that just failed and returns false.
inline bool FailFromSystem() { return FailWith(static_cast<uint32_t>(::GetLastError())); }
inline uint32_t FailLengthFromSystem() {
  FailFromSystem();
  return 0;
}

}  // namespace plat::detail
