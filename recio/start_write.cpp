#include "recio/unit.h"

namespace recio {

// Opens the buffer for output. A disk file that existed is cut at its first
// write statement, before its first record is placed.
void StartWrite(Unit* u) {
  if (u->kind == kDisk && !(u->flags & flag::kWriting)) CutFileAtFirstWrite(u);
  u->last = u->bufferSize - 1;
  Current().placed = 0;
  Current().pendingBlanks = 0;
}

}  // namespace recio
