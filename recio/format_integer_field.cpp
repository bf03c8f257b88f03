#include <cstring>

#include "recio/layout.h"

namespace recio {

namespace {

// The decimal text of v into digits (at most 11 bytes); returns its length.
int DecimalText(int32_t v, char* digits) {
  char reversed[11];
  int n = 0;
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int length = 0;
  if (v < 0) digits[length++] = '-';
  while (n) digits[length++] = reversed[--n];
  return length;
}

}  // namespace

// Right-justified in w columns; w asterisks when the text does not fit.
void FormatIntegerField(int32_t value, int32_t width, char* out) {
  char digits[11];
  int length = DecimalText(value, digits);
  if (length > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(width - length));
  std::memcpy(out + width - length, digits, static_cast<size_t>(length));
}

}  // namespace recio
