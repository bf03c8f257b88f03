// Process services: start-up, standard handles, current directory, drives,
// environment, command line, module name, exit and processor faults.
//
// The environment, the command line and the current directory are the
// process's own: the system keeps them, including the per-drive variables
// such as "=C:" that a command shell passes on.
#include <cstring>
#include <cwchar>

#include "platform/win32/win32.h"

namespace plat {

using detail::FailFromSystem;
using detail::FailLengthFromSystem;
using detail::FromNative;
using detail::HandleTableEntry;

// ---- Standard handles ---------------------------------------------------------

// Decided once, at start-up. A parent may pass its own table of handles in
// the start-up information (the reserved bytes of STARTUPINFO: a count n, n
// bytes of marks, n handles); its first three entries, where marked open,
// take the place of the standard handles, with their device and pipe marks.
// A process started without a standard handle gets a null handle, which no
// file can become. A value that is neither null nor a handle (a parent can
// pass such a thing) could be handed out again to a file the program opens:
// one whose type cannot be read for that reason (6) becomes the invalid
// handle. Every call on either fails with ERROR_INVALID_HANDLE.

// The table is taken only when its size is exactly what its count makes for
// handles of 4 or of 8 bytes: a parent of the other width (a 64-bit parent of
// the 32-bit program) makes its handles of its own width, and for a count
// above 0 the two sizes never coincide. A table that is shorter or longer
// than either would give handles from the wrong bytes, and is ignored. A
// handle fits into 32 bits (the system keeps them below 2^24), and a 32-bit
// handle widens with its sign, as the system widens them (-1 stays -1); an
// 8-byte value that does not narrow so makes its entry no handle.
int detail::ReadHandleTable(const BYTE* table, size_t size, HandleTableEntry entries[3]) {
  uint32_t count = 0;
  if (!table || size < sizeof count) return 0;
  std::memcpy(&count, table, sizeof count);
  const size_t own = sizeof(HANDLE), other = 12 - sizeof(HANDLE);
  const size_t width = size == sizeof count + uint64_t{count} * (1 + own)     ? own
                       : size == sizeof count + uint64_t{count} * (1 + other) ? other
                                                                              : 0;
  if (!width) return 0;
  const BYTE* marks = table + sizeof count;
  const BYTE* handles = marks + count;
  const int n = count < 3 ? static_cast<int>(count) : 3;
  for (int i = 0; i < n; ++i) {
    int64_t value;
    if (width == 4) {
      int32_t narrow;
      std::memcpy(&narrow, handles + i * width, width);
      value = narrow;
    } else {
      std::memcpy(&value, handles + i * width, width);
    }
    const bool fits = sizeof(HANDLE) == 8 || value == static_cast<int32_t>(value);
    entries[i] = {fits ? marks[i] : BYTE{0}, reinterpret_cast<HANDLE>(static_cast<intptr_t>(value))};
  }
  return n;
}

namespace {

struct Standard {
  HANDLE handle = nullptr;
  FileType marked = FileType::kUnknown;  // from the parent's table; unknown: ask the system
};
Standard standard[3];
bool standardDecided = false;

constexpr unsigned char kMarkOpen = 0x01;
constexpr unsigned char kMarkPipe = 0x08;
constexpr unsigned char kMarkDevice = 0x40;

void DecideStandardHandles() {
  static constexpr DWORD kIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) standard[i] = {::GetStdHandle(kIds[i]), FileType::kUnknown};

  STARTUPINFOA start;
  ::GetStartupInfoA(&start);
  HandleTableEntry entries[3];
  const int n = detail::ReadHandleTable(start.lpReserved2, start.cbReserved2, entries);
  for (int i = 0; i < n; ++i) {
    const BYTE mark = entries[i].mark;
    const HANDLE h = entries[i].handle;
    if (!(mark & kMarkOpen) || h == INVALID_HANDLE_VALUE) continue;
    const FileType type = mark & kMarkDevice ? FileType::kChar : mark & kMarkPipe ? FileType::kPipe : FileType::kDisk;
    standard[i] = {h, type};
  }

  for (Standard& s : standard) {
    if (!s.handle || s.handle == INVALID_HANDLE_VALUE) continue;
    ::SetLastError(ERROR_SUCCESS);
    if (::GetFileType(s.handle) == FILE_TYPE_UNKNOWN && ::GetLastError() == ERROR_INVALID_HANDLE)
      s = {INVALID_HANDLE_VALUE, FileType::kUnknown};
    detail::NoteHandle(s.handle);
  }
  standardDecided = true;
}

int Index(StdHandle which) { return which == StdHandle::kInput ? 0 : which == StdHandle::kOutput ? 1 : 2; }

}  // namespace

Handle GetStdHandle(StdHandle which) {
  if (!standardDecided) DecideStandardHandles();
  return FromNative(standard[Index(which)].handle);
}

FileType StdHandleType(StdHandle which) {
  if (!standardDecided) DecideStandardHandles();
  const Standard& s = standard[Index(which)];
  return s.marked != FileType::kUnknown ? s.marked : GetFileType(FromNative(s.handle));
}

// A reply typed at a console is in the console's input code page (OEM by
// default, UTF-8 under chcp 65001); a reply from a file or pipe, and the
// command line, are in the ANSI code page that the ...A services take.
UINT detail::NameCodePage(NameFrom from) {
  if (!standardDecided) DecideStandardHandles();
  if (from != NameFrom::kStandardInput || !detail::KindOf(standard[0].handle).console) return CP_ACP;
  const UINT cp = ::GetConsoleCP();
  return cp ? cp : CP_ACP;
}

// ---- Current directory and drives -------------------------------------------

uint32_t GetCurrentDirectory(char* out, uint32_t cap) {
  const DWORD n = ::GetCurrentDirectoryA(cap, out);
  if (n == 0) return FailLengthFromSystem();
  if (n >= cap) return detail::FailLength(err::kInsufficientBuffer);  // n is the size it needs
  return n;
}

uint32_t GetLogicalDrives() { return ::GetLogicalDrives(); }

// ---- Environment ----------------------------------------------------------------

// A variable with an empty value reads as length 0 and leaves LastError as it
// was; an absent one leaves the system's code (203), a buffer too small 122.
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t cap) {
  ::SetLastError(ERROR_SUCCESS);
  const DWORD n = ::GetEnvironmentVariableA(name, out, cap);
  if (n == 0) {
    if (::GetLastError() != ERROR_SUCCESS) return FailLengthFromSystem();
    if (cap > 0) out[0] = '\0';
    return 0;
  }
  if (n >= cap) return detail::FailLength(err::kInsufficientBuffer);  // n is the size it needs
  return n;
}

bool SetEnvironmentVariable(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) ? true : FailFromSystem();
}

// The system hands out a copy of the block at each call; the copy of the
// previous call is given back then. No memory for the copy: null with 8.
const char* GetEnvironmentStrings() {
  static char* block = nullptr;
  char* fresh = ::GetEnvironmentStringsA();
  if (!fresh) {
    detail::FailWith(err::kNotEnoughMemory);
    return nullptr;
  }
  if (block) ::FreeEnvironmentStringsA(block);
  block = fresh;
  return block;
}

// ---- Command line and module name ---------------------------------------------

// The line as the system keeps it, in wide characters, converted to the ANSI
// code page as the names typed at a console are: GetCommandLineA would make a
// character that the code page lacks a look-alike (best fit), and an argument
// that names no file could name another. Converted once; no memory for it is
// null with 8.
const char* GetCommandLine() {
  static char* line = nullptr;
  if (line) return line;
  const wchar_t* system = ::GetCommandLineW();
  const size_t n = std::wcslen(system);
  const HANDLE heap = ::GetProcessHeap();
  const size_t cap = 4 * n + 1;
  auto* wide = static_cast<wchar_t*>(::HeapAlloc(heap, 0, 2 * (n + 1) * sizeof(wchar_t)));
  char* bytes = static_cast<char*>(::HeapAlloc(heap, 0, cap));
  int k = 0;
  if (wide && bytes) {
    std::memcpy(wide, system, n * sizeof(wchar_t));
    k = n ? detail::NarrowText(CP_ACP, wide, static_cast<int>(n), bytes, static_cast<int>(cap - 1), wide + n + 1) : 0;
  }
  if (wide) ::HeapFree(heap, 0, wide);
  if (!bytes || (n && k == 0)) {
    if (bytes) ::HeapFree(heap, 0, bytes);
    detail::FailWith(err::kNotEnoughMemory);
    return nullptr;
  }
  bytes[k] = '\0';
  return line = bytes;
}

uint32_t GetModuleFileName(char* out, uint32_t cap) {
  const DWORD n = ::GetModuleFileNameA(nullptr, out, cap);
  if (n == 0) return FailLengthFromSystem();
  if (n >= cap) return detail::FailLength(err::kInsufficientBuffer);  // cut to fit
  return n;
}

// ---- Processor faults ------------------------------------------------------------
//
// A vectored handler sees the exception before any frame-based handler. It
// runs on the faulting thread's stack; after a stack overflow that is the
// room the thread's stack guarantee keeps free below the guard page.

namespace {

FaultHandler faultHandler = nullptr;
constexpr ULONG kStackRoomAfterOverflow = 64 * 1024;

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  if (FaultHandler handler = faultHandler) {
    switch (exception->ExceptionRecord->ExceptionCode) {
      case EXCEPTION_INT_DIVIDE_BY_ZERO: handler(Fault::kIntegerDivideByZero); break;
      case EXCEPTION_STACK_OVERFLOW: handler(Fault::kStackOverflow); break;
      default: break;
    }
  }
  // Not ours, or no handler: the system goes on as without this one.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SetFaultHandler(FaultHandler handler) { faultHandler = handler; }

// ---- Start and exit -----------------------------------------------------------------

// The arguments are not used: the command line is the system's. No dialog
// may wait for a person: a drive without media fails the call that names it
// (SEM_FAILCRITICALERRORS), and a fault that no handler takes ends the
// process with its code (SEM_NOGPFAULTERRORBOX), without the error report
// window.
void InitProcess(int, char**) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  DecideStandardHandles();
  ULONG room = kStackRoomAfterOverflow;
  ::SetThreadStackGuarantee(&room);
  static PVOID installed = nullptr;
  if (!installed) installed = ::AddVectoredExceptionHandler(1, OnException);
#ifdef FIXER_FAULT_SEAM
  detail::StartSeamFromEnvironment();
#endif
}

// The devices get back what the layer changed of them (handles.cpp).
void ExitProcess(uint32_t status) {
  detail::ReleaseHandles();
  ::ExitProcess(status);
  __builtin_unreachable();
}

}  // namespace plat
