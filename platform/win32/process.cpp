// Process services: start-up, standard handles, current directory, drives,
// environment, command line, module name, exit and processor faults.
//
// The environment, the command line and the current directory are the
// process's own: the system keeps them, including the per-drive variables
// such as "=C:" that a command shell passes on.
#include "platform/win32/win32.h"

namespace plat {

using detail::FailFromSystem;
using detail::FailLengthFromSystem;
using detail::FromNative;

// ---- Standard handles ---------------------------------------------------------

// A process started without one gets a null handle, which no file can become;
// every call on it fails with ERROR_INVALID_HANDLE.
Handle GetStdHandle(StdHandle which) {
  DWORD id = STD_INPUT_HANDLE;
  if (which == StdHandle::kOutput) id = STD_OUTPUT_HANDLE;
  if (which == StdHandle::kError) id = STD_ERROR_HANDLE;
  return FromNative(::GetStdHandle(id));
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

// The arguments are not used: the command line is the system's.
void InitProcess(int, char**) {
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
