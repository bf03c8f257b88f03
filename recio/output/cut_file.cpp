// CutFileAtFirstWrite: an existing disk file cut to length 0 at its first
// write.
#include "recio/output/output.h"

namespace recio {

namespace {

bool Seek(plat::Handle h, int64_t offset, plat::Whence whence, int64_t* position) {
  if (plat::SetFilePointer(h, offset, whence, position)) return true;
  uint32_t code = plat::LastError();
  LastPlatformFailure() = {code == plat::err::kDiskFull, code};
  return false;
}

}  // namespace

// Cuts the file to `length` bytes when it is longer, keeping the file pointer
// where it was; a shorter file stays as it is. The only cut is that of the
// first write, at the unit's position: 0 for the new file, which the program
// only writes. 0, or -1 after a failure, which is then recorded.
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
  }
  return Seek(h, current, plat::Whence::kBegin, &ignored) ? 0 : -1;
}

// Cuts a disk file at the unit's current position when it is first written.
// The writing state is set first, so a failed cut is not tried again. A cut
// that fails on a disk file always fails the statement: the records written
// after it would leave the old contents behind them.
void CutFileAtFirstWrite(Unit* u) {
  int64_t position = u->filePosition - (u->last + 1) + u->next;
  u->flags |= flag::kWriting;
  if (SetFileLength(PlatformHandle(u), position) == 0) return;
  const HandleEntry& e = Table().handles[u->handleEntry];
  RaiseWriteFailure(!e.isChar && !e.isPipe);
}

}  // namespace recio
