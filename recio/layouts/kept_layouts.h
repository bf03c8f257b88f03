// The kept compiled forms of the layout texts that statements find in
// fields, and the lookup of a text among them.
//
// Short texts (up to kKeptTextLength bytes) are kept in an open-addressed
// table by their bytes; a longer text is compiled for its statement alone.
// Each entry holds a copy of its text, and the form is compiled from that
// copy, so that its quoted text points into the entry: the form depends on
// nothing but the bytes, and one entry serves every field that holds them.
// Compiling allocates nothing and depends on nothing else, so a kept form is
// what compiling again would give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/byte_runs.h"
#include "recio/layouts/compiled_layout.h"

namespace recio {

union StatementLayoutRoom;

inline constexpr int32_t kKeptTextLength = 32;
inline constexpr int kKeptSlotBits = 9;
inline constexpr size_t kKeptSlotCount = size_t{1} << kKeptSlotBits;
inline constexpr size_t kKeptProbes = 8;  // slots from a text's home slot on where it may stand

// A text of 1 to 32 bytes as two blocks of 16: its first 16 bytes and its
// last 16, which overlap below 32 bytes. A text below 16 bytes is its bytes
// and zeros, then a block of zeros. With the length, the blocks name the text.
struct alignas(16) TextKey {
  unsigned char head[16];
  unsigned char tail[16];
  int32_t length;  // 0: the slot holds nothing
};

// A text of 1 to 32 bytes compiles to at most 32 elements: every byte after
// the opening parenthesis gives at most one, the end or a marker included.
struct KeptEntry {
  char text[kKeptTextLength];
  LayoutRoom<kKeptTextLength> room;
};

struct KeptTable {
  TextKey keys[kKeptSlotCount];
  uint32_t nextVictim;  // spreads the replacements of a full run of slots
  KeptEntry entries[kKeptSlotCount];
};

// The table; null until the first text that could be kept (and for the
// whole run when no room could be had for it). Declared only here and set
// in compile_field_layout.cpp.
inline KeptTable* Kept() {
  extern KeptTable* g_kept;
  return g_kept;
}
// The ticket of the table: counts every entry written, so that a form found
// in it earlier is known to be there still while the count is the same (64
// bits: it never comes round; from 1, so that a ticket of 0 holds for no
// form). Kept
// beside the table's pointer, so that a check reads it in one load. Declared
// only here and counted in compile_field_layout.cpp.
inline uint64_t KeptChanges() {
  extern uint64_t g_keptChanges;
  return g_keptChanges;
}

inline uint64_t KeyWord(const void* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

// The home slot of a text: from its first 16 bytes and its last 8, which
// hold every byte of a text of up to 24 bytes. Texts that differ only
// elsewhere, or only in their length, share a home; the key tells them apart.
inline size_t HomeOf(const unsigned char* head, const unsigned char* tail) {
  const uint64_t h = (KeyWord(head) ^ KeyWord(head + 8) << 1 ^ KeyWord(tail + 8) << 2) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> (64 - kKeptSlotBits));
}

// Whether the key in a slot is the text of `length` bytes with these blocks.
inline bool Holds(const TextKey& key, const unsigned char* head, const unsigned char* tail, int32_t length) {
#if defined(RECIO_SSE2)
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(head));
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
  const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(key.head)), h),
                                     _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(key.tail)), t));
  return ((_mm_movemask_epi8(same) ^ 0xFFFF) | (key.length ^ length)) == 0;
#else
  return ((KeyWord(key.head) ^ KeyWord(head)) | (KeyWord(key.head + 8) ^ KeyWord(head + 8)) |
          (KeyWord(key.tail) ^ KeyWord(tail)) | (KeyWord(key.tail + 8) ^ KeyWord(tail + 8)) |
          static_cast<uint32_t>(key.length ^ length)) == 0;
#endif
}

// The rest of the lookup (compile_field_layout.cpp): the table reserved at
// its first use, a text of any length, the slots where it may stand other
// than `probed` (its home slot when CompileFieldLayout looked there, else
// kKeptSlotCount), and the compile of a text met for the first time.
[[gnu::cold]] const CompiledLayout* FindOrCompile(const char* text, int32_t length, StatementLayoutRoom* room,
                                                  size_t probed);

// The kept form of a text of 16 to 32 bytes that stands in its home slot;
// null for any other text. `home`
// receives the slot looked at (kKeptSlotCount when none was). Looks only.
inline const CompiledLayout* KeptInHomeSlot(const char* text, int32_t length, size_t* home) {
  KeptTable* const table = Kept();
  *home = kKeptSlotCount;
  if (length < 16 || length > kKeptTextLength || !table) return nullptr;
  const unsigned char* head = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* tail = head + length - 16;
  const size_t slot = HomeOf(head, tail);
  *home = slot;
  return Holds(table->keys[slot], head, tail, length) ? &table->entries[slot].room.form : nullptr;
}

// The kept entry whose form is `form`; null for a form compiled into a
// statement's own room.
inline const KeptEntry* KeptEntryOf(const CompiledLayout* form) {
  const KeptTable* const table = Kept();
  if (!table) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(form);
  const auto first = reinterpret_cast<uintptr_t>(table->entries);
  if (at < first || at >= first + sizeof table->entries) return nullptr;
  return &table->entries[(at - first) / sizeof(KeptEntry)];
}

// Whether the n bytes at a (a field) are the n bytes at b (a kept text, of
// room for kKeptTextLength bytes).
inline bool SameText(const char* a, const char* b, int32_t n) {
  if (n >= 16 && n <= kKeptTextLength) {
    const auto* ha = reinterpret_cast<const unsigned char*>(a);
    const auto* hb = reinterpret_cast<const unsigned char*>(b);
    const unsigned char* ta = ha + n - 16;
    const unsigned char* tb = hb + n - 16;
#if defined(RECIO_SSE2)
    const __m128i same = _mm_and_si128(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ha)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(hb))),
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ta)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(tb))));
    return _mm_movemask_epi8(same) == 0xFFFF;
#endif
    return ((KeyWord(ha) ^ KeyWord(hb)) | (KeyWord(ha + 8) ^ KeyWord(hb + 8)) | (KeyWord(ta) ^ KeyWord(tb)) |
            (KeyWord(ta + 8) ^ KeyWord(tb + 8))) == 0;
  }
  return __builtin_memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// The compiled form of a layout text held in a field, for one statement: the
// kept form of the same text when it was compiled before; otherwise the text
// is compiled now, into a kept entry or, when it is long or no text can be
// kept, into `room`.
inline const CompiledLayout* CompileFieldLayout(const char* text, int32_t length, StatementLayoutRoom* room) {
  size_t home;
  if (const CompiledLayout* kept = KeptInHomeSlot(text, length, &home)) return kept;
  return FindOrCompile(text, length, room, home);
}

}  // namespace recio
