// FlushOutput: the buffered output written out and the writing state ended.
#include "recio/output/output.h"

namespace recio {

// Writes out what the buffer holds and ends the writing state.
void FlushOutput(Unit* u) {
  if (u->flags & flag::kDataPending) WriteRecordPiece(u, u->next);
  u->flags &= ~flag::kWriting;
}

}  // namespace recio
