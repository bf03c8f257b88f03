// Searching the input buffer for the end of a record's data.
#pragma once

#include <cstddef>
#include <cstring>

#include "recio/byte_runs.h"


namespace recio {

// The first CR or LF among the n bytes at p, or null. Sixteen bytes are
// tested at a time where the processor allows it, 32 to a step, and the last
// bytes by one more test of the 16 that end them; records are short, so one
// pass for both bytes beats two library searches.
inline const char* FindDataEnd(const char* p, size_t n) {
  size_t i = 0;
#if defined(RECIO_SSE2)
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

// The first LF among the n bytes at p, or null; `readable` bytes (at least
// n) may be read at p. Sixteen bytes are tested at a time where the
// processor allows it, 32 to a step, the last ones as one block when 16 can
// be read.
inline const char* FindLineFeed(const char* p, size_t n, size_t readable) {
  size_t i = 0;
#if defined(RECIO_SSE2)
  const __m128i lf = _mm_set1_epi8('\n');
  auto hits = [&](size_t at) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), lf)));
  };
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), lf);
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) {
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(a)) | static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
      return p + i + __builtin_ctz(found);
    }
  }
  if (i + 16 <= n) {
    if (unsigned found = hits(i)) return p + i + __builtin_ctz(found);
    i += 16;
  }
  if (i < n && i + 16 <= readable) {
    const unsigned found = hits(i) & ((1u << (n - i)) - 1);
    return found ? p + i + __builtin_ctz(found) : nullptr;
  }
#else
  (void)readable;
#endif
  const void* at = std::memchr(p + i, '\n', n - i);
  return static_cast<const char*>(at);
}

// What CopyToDataEnd moved: `copied` bytes before the first CR or LF (or
// all n), and `reached`, the end of what it may have stored: the bytes of
// `to` from copied to reached received what follows in `from`, which the
// caller overwrites.
struct DataCopy {
  size_t copied;
  size_t reached;
};

// Copies the n bytes at `from` to `to` up to the first CR or LF among them.
// `to` must have room for n bytes; `readable` bytes (at least n) may be read
// at `from`. One pass moves and tests each block of 16 bytes; fewer than 16
// are tested as one block when 16 can be read, and moved by themselves.
inline DataCopy CopyToDataEnd(char* to, const char* from, size_t n, size_t readable) {
#if defined(RECIO_SSE2)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto hits = [&](__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
  };
  if (n >= 16) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
      if (unsigned found = hits(a) | hits(b) << 16) return {i + __builtin_ctz(found), i + 32};
    }
    if (i + 16 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
      if (unsigned found = hits(a)) return {i + __builtin_ctz(found), i + 16};
      i += 16;
    }
    if (i < n) {
      // The 16 bytes that end the n; those before i hold no CR or LF.
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), a);
      if (unsigned found = hits(a)) return {n - 16 + __builtin_ctz(found), n};
    }
    return {n, n};
  }
  if (readable >= 16) {
    const unsigned found = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))) & ((1u << n) - 1);
    const size_t k = found ? static_cast<size_t>(__builtin_ctz(found)) : n;
    CopyChars(to, from, k);
    return {k, k};
  }
#else
  (void)readable;
#endif
  const char* end = FindDataEnd(from, n);
  const size_t k = end ? static_cast<size_t>(end - from) : n;
  std::memcpy(to, from, k);
  return {k, k};
}

}  // namespace recio
