// ReadWholeField: a character field as wide as its variable, moved from the
// input record in runs between line-end searches.
#pragma once

#include <algorithm>
#include <cstdint>

#include "recio/input/input.h"

namespace recio {

// Takes up to `length` characters of the record into `variable`; a CR or LF
// ends the field and stays in the record. The rest of the variable receives
// blanks, except where it holds blanks already (from `blankFrom` on, which is
// `length` when nothing is known) and the copy did not reach.
inline FieldRead ReadWholeField(Unit* u, char* variable, int32_t length, int32_t blankFrom) {
  int32_t stored = 0;
  int32_t reached = 0;  // the copy may have stored up to here
  bool ended = false;
  while (stored < length) {
    EnsureInput(u);
    const int32_t k = std::min(u->last - u->next + 1, length - stored);
    const DataCopy c = CopyToDataEnd(variable + stored, u->buffer + u->next, static_cast<size_t>(k),
                                     static_cast<size_t>(u->bufferSize + 1 - u->next));
    reached = stored + static_cast<int32_t>(c.reached);
    stored += static_cast<int32_t>(c.copied);
    u->next += static_cast<int32_t>(c.copied);
    if (static_cast<int32_t>(c.copied) < k) {
      ended = true;
      break;
    }
  }
  FillFieldBlanks(variable, stored, reached, blankFrom, length);
  return {stored, ended};
}

}  // namespace recio
