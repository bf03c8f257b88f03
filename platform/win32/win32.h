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
// fault seam changes the layer's calls: the 128-bit id of an open file, and
// whether a handle is a console. The shipped program calls them directly.
struct SystemCalls {
  BOOL (*fileIdInfo)(HANDLE h, FILE_ID_INFO* info);
  BOOL (*consoleMode)(HANDLE h, DWORD* mode);
};
BOOL SystemFileIdInfo(HANDLE h, FILE_ID_INFO* info);
BOOL SystemConsoleMode(HANDLE h, DWORD* mode);
inline constexpr SystemCalls kSystemCalls = {SystemFileIdInfo, SystemConsoleMode};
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
  bool overlapped = false;  // opened for overlapped I/O: each transfer carries an OVERLAPPED
  bool positioned = false;  // an overlapped disk file: its position is the one below
  int64_t position = 0;
};
// Notes the handle, and makes a handle of an unusual kind usable (handles.cpp).
void NoteHandle(HANDLE h);
void ForgetHandle(HANDLE h);
HandleKind KindOf(HANDLE h);
// The record of a handle that the layer holds, null for any other.
HandleKind* KnownKind(HANDLE h);

// The code page of a name's bytes (see NameFrom): the console's input code
// page for a reply typed at a console, else the ANSI code page (process.cpp).
UINT NameCodePage(NameFrom from);

inline HANDLE Native(Handle h) { return reinterpret_cast<HANDLE>(h); }
inline Handle FromNative(HANDLE h) { return reinterpret_cast<Handle>(h); }

// Leaves the system's code of the call that just failed and returns false.
inline bool FailFromSystem() { return FailWith(static_cast<uint32_t>(::GetLastError())); }
inline uint32_t FailLengthFromSystem() {
  FailFromSystem();
  return 0;
}

}  // namespace plat::detail
