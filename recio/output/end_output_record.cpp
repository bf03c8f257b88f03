// EndConsoleOutputRecord: the end of a console output record, written now
// with its carriage control (EndOutputRecord, output.h, ends the others).
#include "recio/output/output.h"

namespace recio {

// An empty console record is one blank; the record is written now, and its
// own line end stays owed.
void EndConsoleOutputRecord(Unit* u) {
  Statement& s = Current();
  if (s.placed == 0) {
    s.pendingBlanks += 1;
    PutOutputChars(u, 0, nullptr);
  }
  int32_t n = static_cast<int32_t>((s.placed - 1) % u->bufferSize + 1);
  WriteRecordPiece(u, n);
  u->flags |= flag::kLineEndPending;
  u->flags &= ~flag::kLineEndSuppressed;
}

}  // namespace recio
