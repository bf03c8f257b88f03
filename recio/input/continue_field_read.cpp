// ContinueFieldRead: a character field's copy carried on over refills of the buffer.
#include "recio/input/read_whole_field.h"

namespace recio {

FieldRead ContinueFieldRead(Unit* u, char* variable, int32_t length, int32_t blankFrom, int32_t stored,
                            int32_t reached) {
  bool ended = false;
  int32_t lineFeed = -1;
  while (stored < length) {
    EnsureInput(u);
    // With 3 bytes left in the buffer and 8 characters still wanted, k is 3; once all 3 are
    // copied, the next pass refills for the other 5.
    const int32_t k = std::min(u->last - u->next + 1, length - stored);
    const DataCopy c = CopyToDataEnd(variable + stored, u->buffer + u->next, static_cast<size_t>(k),
                                     static_cast<size_t>(u->bufferSize + 1 - u->next));
    // The copy's reach counts from the old stored, so this must come before stored advances.
    reached = stored + static_cast<int32_t>(c.reached);
    stored += static_cast<int32_t>(c.copied);
    u->next += static_cast<int32_t>(c.copied);
    // A copy shorter than k stopped at the record's CR or LF, and next stays on that byte for
    // EndInputRecord.
    if (static_cast<int32_t>(c.copied) < k) {
      ended = true;
      if (u->kind == kDisk) lineFeed = NearLineFeed(u, u->next);
      break;
    }
  }
  FillFieldBlanks(variable, stored, reached, blankFrom, length);
  return {stored, ended, lineFeed};
}

}  // namespace recio
