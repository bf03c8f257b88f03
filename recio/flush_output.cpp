#include "recio/unit.h"

namespace recio {

// Writes out what the buffer holds and ends the writing state.
void FlushOutput(Unit* u) {
  if (u->flags & flag::kDataPending) WriteRecordPiece(u, u->next);
  u->flags &= ~flag::kLineEndPending;
}

}  // namespace recio
