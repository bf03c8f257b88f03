#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(FIXER_SCALAR)
#include <emmintrin.h>
#endif

#include "fixer/fixer.h"

namespace fixer {

// Scans back from position `length` for the last byte that is not a blank;
// only 0x20 counts as a blank. Sixteen bytes are tested at a time where the
// processor has SSE2 (FIXER_SCALAR builds take the scalar branch, as a
// processor without it would), otherwise eight; the last few one by one.
int32_t FindTrimmedLength(int32_t length) {
  const char* record = &Data().recordChunks[0][0];
  if (length > 0 && record[length - 1] != ' ') return length;  // most records end in data
  int32_t n = length;
#if defined(__SSE2__) && !defined(FIXER_SCALAR)
  const __m128i blanks = _mm_set1_epi8(' ');
  while (n >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + n - 16));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks))) & 0xFFFFu;
    // The highest byte that is no blank ends the record's text.
    if (others) return n - 16 + (31 - __builtin_clz(others)) + 1;
    n -= 16;
  }
#endif
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, record + n - 8, sizeof word);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && record[n - 1] == ' ') --n;
  return n > 0 ? n : 1;
}

}  // namespace fixer
