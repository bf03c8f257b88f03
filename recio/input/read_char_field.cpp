// ReadCharField: one character field moved from the input record into a variable.
#include <algorithm>
#include <cstring>

#include "recio/input/read_whole_field.h"

namespace recio {

// Moves one character field of `width` characters into a variable of `length`
// characters. A wider field drops its first width - length characters; a CR
// or LF among them ends the field, and the variable receives only blanks.
// Otherwise the field is read as ReadWholeField reads it, at most `length`
// characters of it when it is wider.
FieldRead ReadCharField(Unit* u, char* variable, int32_t length, int32_t width, int32_t blankFrom) {
  int64_t skip = width > length ? width - length : 0;
  while (skip > 0) {
    EnsureInput(u);
    size_t k = static_cast<size_t>(std::min<int64_t>(u->last - u->next + 1, skip));
    const char* end = FindDataEnd(u->buffer + u->next, k);
    if (end) {
      u->next = static_cast<int32_t>(end - u->buffer);
      FillBlanks(variable, static_cast<size_t>(length));
      return {0, true, -1};
    }
    u->next += static_cast<int32_t>(k);
    skip -= static_cast<int64_t>(k);
  }
  const int32_t take = width > length ? length : width;
  FieldRead r = ReadWholeField(u, variable, take, take);
  if (take < length) FillFieldBlanks(variable, take, take, blankFrom, length);
  return r;
}

}  // namespace recio
