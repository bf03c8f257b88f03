#include "recio/layout.h"

namespace recio {

// Right-justified in w columns; w asterisks when the text does not fit. The
// digits are written from the right, straight into their columns.
void FormatIntegerField(int32_t value, int32_t width, char* out) {
  char text[11];  // "-2147483648" at most, built from its end
  char* start = text + sizeof text;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--start = '-';
  int32_t length = static_cast<int32_t>(text + sizeof text - start);
  if (length > width) {
    for (int32_t i = 0; i < width; ++i) out[i] = '*';
    return;
  }
  int32_t lead = width - length;
  for (int32_t i = 0; i < lead; ++i) out[i] = ' ';
  for (int32_t i = 0; i < length; ++i) out[lead + i] = start[i];
}

}  // namespace recio
