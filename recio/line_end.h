// Searching the input buffer for the end of a record's data.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recio {

// The first CR or LF among the n bytes at p, or null. Sixteen bytes are
// tested at a time where the processor allows it; records are short, so one
// pass for both bytes beats two library searches.
inline const char* FindDataEnd(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (hits) return p + i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return p + i;
  return nullptr;
}

}  // namespace recio
