#include <algorithm>

#include "recio/unit.h"

namespace recio {

namespace {

bool Seek(plat::Handle h, int64_t offset, plat::Whence whence, int64_t* position) {
  if (plat::SetFilePointer(h, offset, whence, position)) return true;
  uint32_t code = plat::LastError();
  LastPlatformFailure() = {code == plat::err::kDiskFull, code};
  return false;
}

}  // namespace

// Sets the length of the file, keeping the file pointer where it was. 0, or -1
// after a failure, which is then recorded.
int SetFileLength(plat::Handle h, int64_t length) {
  int64_t current, end, ignored;
  if (!Seek(h, 0, plat::Whence::kCurrent, &current)) return -1;
  if (!Seek(h, 0, plat::Whence::kEnd, &end)) return -1;
  if (length < end) {
    if (!Seek(h, length, plat::Whence::kBegin, &ignored)) return -1;
    if (!plat::SetEndOfFile(h)) {
      LastPlatformFailure() = {false, plat::LastError()};
      return -1;
    }
  } else if (length > end) {
    static const char kZeros[512] = {};
    for (int64_t left = length - end; left > 0;) {
      uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, sizeof kZeros));
      if (RawWrite(h, false, kZeros, n) != n) return -1;
      left -= n;
    }
  }
  return Seek(h, current, plat::Whence::kBegin, &ignored) ? 0 : -1;
}

// Cuts a disk file at the unit's current position when it is first written.
// The writing state is set first, so a failed cut is not tried again. A cut
// that fails on a disk file always fails the statement: the records written
// after it would leave the old contents behind them.
void CutFileAtFirstWrite(Unit* u) {
  int64_t position = u->filePosition - (u->last + 1) + u->next;
  u->flags |= flag::kLineEndPending;
  if (SetFileLength(PlatformHandle(u), position) == 0) return;
  const HandleEntry& e = Table().handles[u->handle];
  RaiseWriteFailure(!e.isChar && !e.isPipe);
}

}  // namespace recio
