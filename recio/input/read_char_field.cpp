// ReadCharField: one character field moved from the input record into a variable.
#include <algorithm>
#include <cstring>

#include "recio/input/line_end.h"
#include "recio/units/unit.h"

namespace recio {

// Moves one character field of `width` characters into a variable of `length`
// characters. A wider field drops its first width - length characters. A CR
// or LF ends the field and stays in the record; the rest of the variable
// receives blanks. Bytes are moved in runs between line-end searches.
FieldRead ReadCharField(Unit* u, char* variable, int32_t length, int32_t width) {
  int64_t skip = width > length ? width - length : 0;
  int64_t take = width > length ? length : width;
  int32_t stored = 0;
  bool ended = false;
  while (skip > 0) {
    EnsureInput(u);
    size_t k = static_cast<size_t>(std::min<int64_t>(u->last - u->next + 1, skip));
    const char* end = FindDataEnd(u->buffer + u->next, k);
    if (end) {
      u->next = static_cast<int32_t>(end - u->buffer);
      ended = true;
      break;
    }
    u->next += static_cast<int32_t>(k);
    skip -= static_cast<int64_t>(k);
  }
  while (!ended && take > 0) {
    EnsureInput(u);
    size_t k = static_cast<size_t>(std::min<int64_t>(u->last - u->next + 1, take));
    // The bytes behind the data end that the copy may place are blanked below.
    const size_t n = CopyToDataEnd(variable + stored, u->buffer + u->next, k);
    stored += static_cast<int32_t>(n);
    u->next += static_cast<int32_t>(n);
    take -= static_cast<int64_t>(n);
    ended = n < k;
  }
  std::memset(variable + stored, ' ', static_cast<size_t>(length - stored));
  return {stored, ended};
}

}  // namespace recio
