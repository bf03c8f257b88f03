// ScanNumericField: one integer field taken from the input record.
#include "recio/input/input.h"

namespace recio {

// Takes at most `width` characters of an integer field: blanks and tabs are
// ignored, leading zeros dropped, a comma ends the field, a CR or LF ends it
// and stays in the record. The token goes to the integer conversion.
int32_t ScanNumericField(Unit* u, int32_t width) {
  IntegerConverter converter;
  bool empty = true;
  for (int32_t i = 0; i < width; ++i) {
    char c = NextInputChar(u);
    if (c == '\r' || c == '\n') {
      UnreadInputChar(u);
      break;
    }
    if (c == ',') break;
    if (c == ' ' || c == '\t') continue;
    if (c == '0' && empty) continue;
    converter.Feed(c);
    empty = false;
  }
  return converter.Finish();
}

}  // namespace recio
