// StartWrite: the buffer opened for output, the disk file cut at its first write.
#include "recio/output/output.h"

namespace recio {

// Opens the buffer for output. A disk unit at its end refuses the write
// (F6405). A disk file that existed is cut at its first write statement,
// before its first record is placed: a disk unit that is not yet in writing
// state (flag::kWriting) is cut now.
void StartWrite(Unit* u) {
  if (u->kind == kDisk && (u->flags & (flag::kWriting | flag::kEndOfFile)) != flag::kWriting) {
    if (u->flags & flag::kEndOfFile) RaiseRunError(6405, true);
    CutFileAtFirstWrite(u);
  }
  u->last = u->bufferSize - 1;
  Current().placed = 0;
  Current().pendingBlanks = 0;
}

}  // namespace recio
