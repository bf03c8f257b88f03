// TakeName: the file name taken from a variable, its blanks removed.
#include "recio/connection/names.h"

namespace recio {

size_t TakeName(const char* variable, size_t length, char* out) {
  if (length > kNameCapacity) length = kNameCapacity;
  size_t end = 0;
  while (end < length && variable[end] != '\0') ++end;
  size_t begin = 0;
  while (begin < end && variable[begin] == ' ') ++begin;
  while (end > begin && variable[end - 1] == ' ') --end;
  size_t n = end - begin;
  for (size_t i = 0; i < n; ++i) out[i] = variable[begin + i];
  out[n] = '\0';
  return n;
}

}  // namespace recio
