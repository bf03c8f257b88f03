// Process services: start-up, standard handles, current directory, drives,
// environment, command line, module name, exit and processor faults.
//
// The environment, the command line and the current directory are the
// process's own: the system keeps them, including the per-drive variables
// such as "=C:" that a command shell passes on.
#include <cstring>

#include "platform/win32/win32.h"

namespace plat {

using detail::FailFromSystem;
using detail::FailLengthFromSystem;
using detail::FromNative;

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

  // The table is taken only when its size is exactly what its count makes
  // for this program's handle width: one that is shorter or longer, or made
  // for handles of another width (a 64-bit parent's, read by the 32-bit
  // program), would give handles from the wrong bytes. It is then ignored.
  STARTUPINFOA start;
  ::GetStartupInfoA(&start);
  const BYTE* table = start.lpReserved2;
  uint32_t count = 0;
  if (table && start.cbReserved2 >= sizeof count) std::memcpy(&count, table, sizeof count);
  if (table && start.cbReserved2 >= sizeof count &&
      start.cbReserved2 == sizeof count + uint64_t{count} * (1 + sizeof(HANDLE))) {
    const BYTE* marks = table + sizeof count;
    const BYTE* handles = marks + count;
    for (uint32_t i = 0; i < count && i < 3; ++i) {
      HANDLE h;
      std::memcpy(&h, handles + i * sizeof h, sizeof h);
      if (!(marks[i] & kMarkOpen) || h == INVALID_HANDLE_VALUE) continue;
      const FileType type =
          marks[i] & kMarkDevice ? FileType::kChar : marks[i] & kMarkPipe ? FileType::kPipe : FileType::kDisk;
      standard[i] = {h, type};
    }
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

const char* GetCommandLine() { return ::GetCommandLineA(); }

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

void ExitProcess(uint32_t status) {
  ::ExitProcess(status);
  __builtin_unreachable();
}

}  // namespace plat
