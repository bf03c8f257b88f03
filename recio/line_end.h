// Searching the input buffer for the end of a record's data.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recio {

// The first CR or LF among the n bytes at p, or null. Sixteen bytes are
// tested at a time where the processor allows it, 32 to a step, and the last
// bytes by one more test of the 16 that end them; records are short, so one
// pass for both bytes beats two library searches.
inline const char* FindDataEnd(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto hits = [&](size_t at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
  };
  for (; i + 32 <= n; i += 32) {
    unsigned found = hits(i) | hits(i + 16) << 16;
    if (found) return p + i + __builtin_ctz(found);
  }
  if (i + 16 <= n) {
    if (unsigned found = hits(i)) return p + i + __builtin_ctz(found);
    i += 16;
  }
  if (i < n && n >= 16) {
    // The bytes before i have no CR or LF, so the first hit is at i or later.
    if (unsigned found = hits(n - 16)) return p + n - 16 + __builtin_ctz(found);
    return nullptr;
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return p + i;
  return nullptr;
}

}  // namespace recio
