// A terminal delivers a typed line the way the Win32 console does: the line's
// final LF arrives as CR LF.
//
// Exactly one read(2) of at most `count` bytes is made, so at most one byte
// (the LF after the CR) can miss the caller's buffer; it is kept per handle and
// is the whole of the next read of that terminal. The end of input (Ctrl-D at
// the start of a line) reads as 0 bytes.
#include <unistd.h>

#include "platform/posix/posix.h"

namespace plat::detail {

bool ReadTerminal(Handle h, char* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (count == 0) return true;
  HandleState* state = StateOf(h);
  if (state && state->pendingLf) {
    state->pendingLf = false;
    buffer[0] = '\n';
    *got = 1;
    return true;
  }

  ssize_t n = RetryInterrupted([&] { return read(Descriptor(h), buffer, count); });
  if (n == -1) return FailFromErrno();
  uint32_t m = static_cast<uint32_t>(n);
  if (m > 0 && buffer[m - 1] == '\n') {
    buffer[m - 1] = '\r';
    if (m < count)
      buffer[m++] = '\n';
    else if (state)
      state->pendingLf = true;
    else
      buffer[m - 1] = '\n';  // nowhere to keep the LF: deliver it without the CR
  }
  *got = m;
  return true;
}

}  // namespace plat::detail
