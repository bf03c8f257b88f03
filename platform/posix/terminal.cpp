// A terminal delivers a typed line the way the Win32 console does: the line's
// final LF arrives as CR LF.
//
// A terminal in its usual line mode hands over one typed line per read(2), so
// exactly one read of at most `count` bytes is made, and at most one byte (the
// LF after the CR) can miss the caller's buffer; it is kept per handle and is
// the whole of the next read of that terminal. The end of input (Ctrl-D at the
// start of a line) reads as 0 bytes.
//
// A terminal that the process was started on in character mode (line editing
// off, as a program that failed to restore it leaves it) hands over whatever
// has been typed so far, down to a single key. The line is then taken a byte at
// a time up to its Enter, so that a reply is never cut where the typing
// paused and type-ahead stays for the next read; Enter arrives as LF, or as CR
// when the terminal no longer turns CR into LF, and both end the line.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace plat::detail {

namespace {

bool InLineMode(int fd) {
  termios mode{};
  return tcgetattr(fd, &mode) != 0 || (mode.c_lflag & ICANON) != 0;
}

// One byte of a terminal in character mode; false, with errno set, when the
// read fails. The poll makes a terminal that answers a read at once with no
// byte (no minimum count set) wait for the next key instead. A terminal that
// hangs up while a line is read fails the read (EIO), as it fails a read
// waiting for a line in line mode: whether the hang-up reaches the read as
// its end of data or as a failure then depends on nothing, and a copy that
// reads the console never takes it for the end of the old file.
bool ReadKey(int fd, char* key) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (RetryInterrupted([&] { return poll(&p, 1, -1); }) == -1) return false;
    ssize_t n = RetryUntilDone(fd, POLLIN, [&] { return read(fd, key, 1); });
    if (n == 1) return true;
    if (n == -1) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      errno = EIO;
      return false;
    }
  }
}

// A line of a terminal in character mode, its Enter made LF. The keys of a
// line that the terminal ends before Enter (it hangs up) are dropped, as a
// terminal in line mode drops them, and the read fails.
ssize_t ReadCharacterModeLine(int fd, char* buffer, uint32_t count) {
  uint32_t m = 0;
  while (m < count) {
    if (!ReadKey(fd, buffer + m)) return -1;
    if (buffer[m] == '\r') buffer[m] = '\n';
    if (buffer[m++] == '\n') break;
  }
  return static_cast<ssize_t>(m);
}

// A terminal that has hung up reads as 0 bytes once the hang-up has come (a
// read that was waiting at that moment fails instead), just as a Ctrl-D typed
// at the start of a line does. The two are told apart by the hang-up that the
// terminal reports from then on, so that a copy from the console never takes
// the hang-up for the end of its data, whenever it came.
bool HasHungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return RetryInterrupted([&] { return poll(&p, 1, 0); }) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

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

  const int fd = Descriptor(h);
  ssize_t n = InLineMode(fd) ? RetryUntilDone(fd, POLLIN, [&] { return read(fd, buffer, count); })
                             : ReadCharacterModeLine(fd, buffer, count);
  if (n == 0 && HasHungUp(fd)) {
    errno = EIO;
    n = -1;
  }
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
