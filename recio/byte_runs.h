// Copies and blank fills of byte runs, the moves that input, output and the
// statements share. They know nothing of units.
#pragma once

#include <cstddef>
#include <cstdint>

// RECIO_SSE2: the record layer tests and moves bytes 16 at a time where the
// processor has SSE2. A build with FIXER_SCALAR defined takes the scalar
// branches everywhere, as a processor without SSE2 would, so that they can
// be tested and fuzzed on one that has it.
#if defined(__SSE2__) && !defined(FIXER_SCALAR)
#define RECIO_SSE2 1
#include <emmintrin.h>
#endif

namespace recio {

// A block of 16 bytes held in registers while it moves: one SSE2 register,
// or two words.
#if defined(RECIO_SSE2)
using Block16 = __m128i;
inline Block16 LoadBlock16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreBlock16(char* p, Block16 b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b); }
#else
struct Block16 {
  uint64_t low, high;
};
inline Block16 LoadBlock16(const char* p) {
  Block16 b;
  __builtin_memcpy(&b.low, p, 8);
  __builtin_memcpy(&b.high, p + 8, 8);
  return b;
}
inline void StoreBlock16(char* p, Block16 b) {
  __builtin_memcpy(p, &b.low, 8);
  __builtin_memcpy(p + 8, &b.high, 8);
}
#endif

// The n bytes (N to 2N of them, N below 16) as a block of N from their start
// and one that ends where they end, which overlap below 2N.
template <size_t N>
inline void CopyHeadAndTail(char* to, const char* from, size_t n) {
  char head[N], tail[N];
  __builtin_memcpy(head, from, N);
  __builtin_memcpy(tail, from + n - N, N);
  __builtin_memcpy(to, head, N);
  __builtin_memcpy(to + n - N, tail, N);
}
// More than 128 bytes, by the library's copy (byte_runs.cpp).
void CopyLongChars(char* to, const char* from, size_t n);
// Copies n bytes; the short pieces of layout texts, digits, line ends and
// records (up to 128 bytes) without a library call. From 16 bytes on they
// move in blocks of 16, each loaded before the stores that may overlap it.
[[gnu::always_inline]] inline void CopyChars(char* to, const char* from, size_t n) {
  if (n > 128) {
    CopyLongChars(to, from, n);
  } else if (n > 64) {
    // Pairs of blocks from the start, the last pair ending where the n end.
    for (size_t i = 0; i + 32 < n; i += 32) {
      const Block16 a = LoadBlock16(from + i), b = LoadBlock16(from + i + 16);
      StoreBlock16(to + i, a);
      StoreBlock16(to + i + 16, b);
    }
    const Block16 a = LoadBlock16(from + n - 32), b = LoadBlock16(from + n - 16);
    StoreBlock16(to + n - 32, a);
    StoreBlock16(to + n - 16, b);
  } else if (n > 32) {
    const Block16 a = LoadBlock16(from), b = LoadBlock16(from + 16);
    const Block16 c = LoadBlock16(from + n - 32), d = LoadBlock16(from + n - 16);
    StoreBlock16(to, a);
    StoreBlock16(to + 16, b);
    StoreBlock16(to + n - 32, c);
    StoreBlock16(to + n - 16, d);
  } else if (n >= 16) {
    const Block16 a = LoadBlock16(from), b = LoadBlock16(from + n - 16);
    StoreBlock16(to, a);
    StoreBlock16(to + n - 16, b);
  } else if (n >= 8) {
    CopyHeadAndTail<8>(to, from, n);
  } else if (n >= 4) {
    CopyHeadAndTail<4>(to, from, n);
  } else if (n >= 2) {
    CopyHeadAndTail<2>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}
// n blanks; up to 32 of them by overlapping stores, without a library call.
inline void FillBlanks(char* to, size_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  if (n == 0) return;
  if (n > 32) {
    __builtin_memset(to, ' ', n);
  } else if (n >= 8) {
    const size_t half = n >= 16 ? 8 : 0;
    __builtin_memcpy(to, &kBlanks, 8);
    __builtin_memcpy(to + half, &kBlanks, 8);
    __builtin_memcpy(to + n - 8 - half, &kBlanks, 8);
    __builtin_memcpy(to + n - 8, &kBlanks, 8);
  } else if (n >= 4) {
    __builtin_memcpy(to, &kBlanks, 4);
    __builtin_memcpy(to + n - 4, &kBlanks, 4);
  } else if (n >= 2) {
    __builtin_memcpy(to, &kBlanks, 2);
    __builtin_memcpy(to + n - 2, &kBlanks, 2);
  } else if (n == 1) {
    *to = ' ';
  }
}
}  // namespace recio
