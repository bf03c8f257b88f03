// Searching the input buffer for the end of a record's data.
#pragma once

#include <cstddef>
#include <cstring>

namespace recio {

// The first CR or LF among the n bytes at p, or null.
inline const char* FindDataEnd(const char* p, size_t n) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', lf ? static_cast<size_t>(lf - p) : n));
  return cr ? cr : lf;
}

}  // namespace recio
