// The output edit of an integer into a field of w columns.
#include "recio/output/output.h"

namespace recio {

constexpr DigitPairs kDigitPairs;

// Right-justified in w columns; w asterisks when the text does not fit.
void FormatIntegerFieldInFull(int32_t value, int32_t width, char* out) {
  char text[11];  // "-2147483648" at most, built from its end
  char* start = text + sizeof text;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  while (magnitude >= 100) {
    start -= 2;
    CopyChars(start, kDigitPairs.text + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    start -= 2;
    CopyChars(start, kDigitPairs.text + 2 * magnitude, 2);
  } else {
    *--start = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--start = '-';
  const size_t length = static_cast<size_t>(text + sizeof text - start);
  if (length > sizeof text) __builtin_unreachable();
  if (static_cast<int64_t>(length) > width) {
    for (int32_t i = 0; i < width; ++i) out[i] = '*';
    return;
  }
  const int32_t lead = width - static_cast<int32_t>(length);
  for (int32_t i = 0; i < lead; ++i) out[i] = ' ';
  CopyChars(out + lead, start, length);
}

}  // namespace recio
