// PutOutputChars: characters placed in the output record.
#include <algorithm>
#include <cstring>

#include "recio/output/output.h"

namespace recio {

// The buffer is written only when a further character needs room, never
// merely because it is full.
void PutOutputCharsInRuns(Unit* u, int64_t count, const char* chars) {
  Statement& s = Current();
  int64_t t = count + s.pendingBlanks;
  s.placed += t;
  while (t > 0) {
    if (u->next > u->last) {
      WriteRecordPiece(u, u->next);
      continue;
    }
    int64_t room = u->last - u->next + 1;
    int64_t k;
    if (s.pendingBlanks > 0) {
      k = std::min(room, s.pendingBlanks);
      std::memset(u->buffer + u->next, ' ', static_cast<size_t>(k));
      s.pendingBlanks -= k;
    } else {
      k = std::min(room, t);
      std::memcpy(u->buffer + u->next, chars, static_cast<size_t>(k));
      chars += k;
    }
    u->next += static_cast<int32_t>(k);
    t -= k;
    u->flags |= flag::kDataPending;
  }
}

}  // namespace recio
