// Private to platform/: the pieces the .cpp files of the layer share.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace plat::detail {

// Runs a system call until it stops failing with EINTR. This is the one place
// the layer retries an interrupted call; close(2) is the exception (see
// CloseFile), because Linux releases the descriptor even when it is interrupted.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Leaves the Win32 code for the current errno and returns false, so that a
// failing path reads `return FailFromErrno();`.
bool FailFromErrno();
// Leaves `code` and returns false.
bool FailWith(uint32_t code);
// The same for calls that return a length, 0 meaning failure.
inline uint32_t FailLength(uint32_t code) {
  FailWith(code);
  return 0;
}
inline uint32_t FailLengthFromErrno() {
  FailFromErrno();
  return 0;
}

// What the layer keeps per descriptor. The table covers descriptors below
// kTrackedHandles; a larger descriptor has no remembered access (its open mode
// is asked of the kernel) and no pending terminal byte.
enum class OpenMode : uint8_t { kUnknown, kRead, kWrite, kReadWrite };
enum class Terminal : uint8_t { kUnknown, kNo, kYes };
struct HandleState {
  OpenMode mode;      // how OpenFile opened it; kUnknown for inherited handles
  bool pendingLf;     // a terminal LF that did not fit the last read
  Terminal terminal;  // handles from OpenFile: whether it is a terminal, once asked
};
inline constexpr int kTrackedHandles = 4096;
// The state of h, or nullptr when h is outside the table.
HandleState* StateOf(Handle h);

// Reads from a terminal, delivering a typed line's LF as CR LF (terminal.cpp).
bool ReadTerminal(Handle h, char* buffer, uint32_t count, uint32_t* got);

// Test builds: arms FIXER_FAULTS and opens the FIXER_TRACE file (fault_seam.cpp).
void StartSeamFromEnvironment();

}  // namespace plat::detail
