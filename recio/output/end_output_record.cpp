// EndOutputRecord: the end of an output record, written with its line end.
#include <cstring>

#include "recio/units/unit.h"

namespace recio {

namespace {

// An empty console record is one blank; the record is written now, and its
// own line end stays owed.
[[gnu::noinline]] void EndConsoleOutputRecord(Unit* u) {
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

}  // namespace

void EndOutputRecord(Unit* u) {
  Statement& s = Current();
  switch (u->kind) {
    case kConsole:
      EndConsoleOutputRecord(u);
      break;
    case kDisk:
      PutOutputChars(u, 2, "\r\n");
      break;
    default:
      // The internal record: blanks to the end of the field; a further
      // character finds no room.
      FillBlanks(u->buffer + u->next, static_cast<size_t>(u->last + 1 - u->next));
      u->next = u->last + 1;
      break;
  }
  s.placed = 0;
}

}  // namespace recio
