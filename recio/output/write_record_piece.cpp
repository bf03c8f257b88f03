// WriteRecordPiece: the buffered bytes written through the handle, and its failures.
#include "recio/output/output.h"

namespace recio {

void RaiseWriteFailure(bool otherErrorsFail) {
  const PlatformFailure& f = LastPlatformFailure();
  if (f.lackOfSpace) RaiseRunError(6422);
  if (f.code == plat::err::kAccessDenied || f.code == plat::err::kLockViolation) RaiseRunError(6421);
  if (otherErrorsFail) RaiseRunError(6423);
}

// Writes the first n bytes of the buffer. The first piece of a console record
// is preceded by its carriage control, and its first byte is not written.
void WriteRecordPiece(Unit* u, int32_t n) {
  const char* data = u->buffer;
  if (u->kind == kConsole && !(u->flags & flag::kLineEndSuppressed)) {
    Prefix prefix = CarriageControlPrefix(n > 0 ? data[0] : ' ', u->flags & flag::kLineEndPending);
    const HandleEntry& to = u->handleEntry == kStdInputEntry ? StdOutput() : Table().handles[u->handleEntry];
    RawWrite(to.handle, to.isChar, prefix.bytes, prefix.length);
    if (n > 0) {
      ++data;
      --n;
    }
    u->flags |= flag::kLineEndSuppressed;
  }
  if (u->kind == kInternal) RaiseRunError(6600);
  u->next = 0;
  u->flags &= ~flag::kDataPending;
  // A disk unit's piece always fails the statement: the platform completes
  // partial writes, so the records hold this very call's error. Console
  // pieces fail only for a lack of space or a refused access.
  if (RawWrite(PlatformHandle(u), HandleIsChar(u), data, static_cast<uint32_t>(n)) != n)
    RaiseWriteFailure(u->kind == kDisk);
  u->filePosition += n;
}

}  // namespace recio
