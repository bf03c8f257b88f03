// The POSIX backend of the platform layer: the Win32 services imitated over
// POSIX system calls. Private to platform/posix/ and its tests.
//
// Map of the backend:
//   posix.h           this header: the backend's own helpers
//   errors.cpp        errno -> Win32 code table
//   names.cpp         Win32 file-name syntax -> POSIX path
//   files.cpp         open, close, read, write, pointer, length, type, attributes, identity
//   terminal.cpp      CR LF line delivery of a terminal
//   process.cpp       standard handles, command line, environment table, current
//                     directory, exit, signals
//   heap.cpp          allocation
//   trace_file.cpp    the fault seam's trace file (test builds only)
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/os_calls.h"
#include "platform/platform.h"

namespace plat::posix {

// The Win32 code for an errno value (the one table of the backend).
uint32_t Win32CodeForErrno(int errnoValue);

// Turns a Win32-style name into a POSIX path in `out` (capacity `cap`, NUL
// terminated). Returns false with the Win32 code in *code when the name cannot
// name anything here: empty (3), another drive (3), a network name (53), too
// long for `out` (206). Pure: touches no file.
bool MapFileName(const char* name, char* out, size_t cap, uint32_t* code);

// The open(2) flags for an access and disposition (pure).
int OpenFlagsFor(Access access, Disposition disposition);

}  // namespace plat::posix

namespace plat::detail {

// Waits until `fd` is ready for `events` (poll(2), retried when interrupted);
// false, with errno set, when the wait itself fails.
bool WaitFor(int fd, short events);

// Runs a system call until it stops failing with EINTR. This is the one place
// the backend retries an interrupted call; close(2) is the exception (see
// CloseFile), because Linux releases the descriptor even when it is interrupted.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Runs a read(2) or write(2) on `fd` until it is neither interrupted nor
// refused for want of data or room: a descriptor that another process sharing
// it made non-blocking then waits for its bytes (`events` POLLIN or POLLOUT)
// as a Win32 handle does, instead of failing or losing them.
template <typename Call>
auto RetryUntilDone(int fd, short events, Call call) -> decltype(call()) {
  for (;;) {
    auto result = RetryInterrupted(call);
    if (!(result == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))) return result;
    if (!WaitFor(fd, events)) return result;
  }
}

// Leaves the Win32 code for the current errno and returns false, so that a
// failing path reads `return FailFromErrno();`.
bool FailFromErrno();
// The same for calls that return a length, 0 meaning failure.
inline uint32_t FailLengthFromErrno() {
  FailFromErrno();
  return 0;
}

// What the backend keeps per descriptor. The table covers descriptors below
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

// A handle as the descriptor it holds.
inline int Descriptor(Handle h) { return static_cast<int>(h); }

// Reads from a terminal, delivering a typed line's LF as CR LF (terminal.cpp).
bool ReadTerminal(Handle h, char* buffer, uint32_t count, uint32_t* got);

}  // namespace plat::detail
