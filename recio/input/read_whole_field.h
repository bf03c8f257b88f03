// ReadWholeField: a character field as wide as its variable, moved from the
// input record in runs between line-end searches.
#pragma once

#include <algorithm>
#include <cstdint>

#include "recio/input/input.h"

namespace recio {

// ReadWholeField's own steps from `stored` characters on (the copy may have
// stored up to `reached`): refills of the buffer as the record needs them,
// each load's part moved as one run up to the CR or LF.
[[gnu::cold]] FieldRead ContinueFieldRead(Unit* u, char* variable, int32_t length, int32_t blankFrom,
                                          int32_t stored, int32_t reached);

// Takes up to `length` characters of the record into `variable`; a CR or LF
// ends the field and stays in the record. The rest of the variable receives
// blanks, except where it holds blanks already (from `blankFrom` on, which is
// `length` when nothing is known) and the copy did not reach. A field that
// ends on a disk unit gives the record's LF when it is one of the two bytes
// where the copy stopped (NearLineFeed).
//
// A disk record whose data end in the buffer, or that is longer than the
// field, takes one pass: the copy that looks for the CR or LF, the record's
// LF from the byte where it stopped, the blanks. A record that reaches past
// the buffer, and a console unit's, go on with ContinueFieldRead.
inline FieldRead ReadWholeField(Unit* u, char* variable, int32_t length, int32_t blankFrom) {
  const int32_t data = u->last - u->next + 1;
  if (data <= 0 || u->kind != kDisk) return ContinueFieldRead(u, variable, length, blankFrom, 0, 0);
  const int32_t k = std::min(data, length);
  const DataCopy c = CopyToDataEnd(variable, u->buffer + u->next, static_cast<size_t>(k),
                                   static_cast<size_t>(u->bufferSize + 1 - u->next));
  const int32_t stored = static_cast<int32_t>(c.copied);
  const int32_t reached = static_cast<int32_t>(c.reached);
  u->next += stored;
  if (stored == length) return {stored, false, -1};
  if (stored == k) return ContinueFieldRead(u, variable, length, blankFrom, stored, reached);
  const int32_t lineFeed = NearLineFeed(u, u->next);
  FillFieldBlanks(variable, stored, reached, blankFrom, length);
  return {stored, true, lineFeed};
}

}  // namespace recio
