// CompileFieldLayout: the kept compiled forms of layout texts found in fields.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"
#include "recio/layouts/layout.h"

namespace recio {

namespace {

// Compiled forms of the short layout texts that statements found in fields,
// kept in a four-way set-associative table. A text longer than a key is
// compiled for its statement alone.
constexpr int32_t kKeptTextLength = 32;
constexpr int kSetBits = 6;
constexpr int kSetCount = 1 << kSetBits;
constexpr int kWays = 4;

// A field's address, length and bytes: four words of the 1 to 32 bytes,
// which overlap for a text below 32 bytes; a text below 16 bytes is taken
// with zero bytes after it.
struct TextKey {
  const char* field;  // null for a way that holds nothing
  int64_t length;
  uint64_t words[4];
};

// The first word tells most texts of one field apart, so it goes first.
bool Matches(const TextKey& kept, const TextKey& key) {
  return kept.words[0] == key.words[0] &&
         ((reinterpret_cast<uintptr_t>(kept.field) ^ reinterpret_cast<uintptr_t>(key.field)) |
          static_cast<uint64_t>(kept.length ^ key.length) | (kept.words[1] ^ key.words[1]) |
          (kept.words[2] ^ key.words[2]) | (kept.words[3] ^ key.words[3])) == 0;
}

// Room for a compiled form. No constructor writes into it at start-up, so
// the pages of the table stay untouched until a compile fills them; the
// compile starts the form's life.
union KeptForm {
  constexpr KeptForm() {}
  CompiledLayout layout;
};

struct KeptSet {
  TextKey keys[kWays];
  uint32_t nextVictim;  // the way that the next compile in this set replaces
  KeptForm compiled[kWays];
};

// The table is reserved at the first text that could be kept, so that the
// program's static data stays small and it starts under a tight data limit.
// When the reservation fails, no text is kept for the rest of the run: each
// statement compiles its text into its own storage, which gives the same
// compiled form.
KeptSet* g_kept = nullptr;
bool g_keptRefused = false;

// Only the keys are set: a way whose field is null holds nothing, and the
// compiled forms' pages stay untouched until a compile fills them.
[[gnu::noinline, gnu::cold]] KeptSet* ReserveKeptTable() {
  if (g_keptRefused) return nullptr;
  void* block = plat::Allocate(sizeof(KeptSet) * kSetCount);
  if (!block) {
    g_keptRefused = true;
    return nullptr;
  }
  KeptSet* sets = static_cast<KeptSet*>(block);
  for (int s = 0; s < kSetCount; ++s) {
    for (TextKey& key : sets[s].keys) key.field = nullptr;
    sets[s].nextVictim = 0;
  }
  return g_kept = sets;
}

uint64_t Word(const char* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

TextKey KeyOf(const char* field, size_t n) {
  if (n >= 16)
    return {field, static_cast<int64_t>(n), {Word(field), Word(field + 8), Word(field + n - 16), Word(field + n - 8)}};
  char padded[16] = {};
  CopyChars(padded, field, n);
  return {field, static_cast<int64_t>(n), {Word(padded), Word(padded + 8), 0, 0}};
}

// The set of a key: from its first two words and its last, which between
// them hold every byte of a text of up to 24 bytes. Texts that differ only
// elsewhere, or only in their place, share a set; the match tells them apart.
size_t SetOf(const TextKey& key) {
  const uint64_t h = key.words[0] ^ (key.words[3] << 1) ^ (key.words[1] << 2);
  return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits));
}

// The kept form of the key's text in its set, or null.
inline const CompiledLayout* FindKept(KeptSet& set, const TextKey& key) {
  for (int i = 0; i < kWays; ++i)
    if (Matches(set.keys[i], key)) return &set.compiled[i].layout;
  return nullptr;
}

// The form compiled for this statement alone.
const CompiledLayout* CompileInto(const char* text, int32_t length, CompiledLayout* storage) {
  CompiledLayout* form = new (storage) CompiledLayout;
  CompileLayoutText(text, length, form);
  return form;
}

// The whole lookup: the key, its set, the ways; a text met for the first
// time is compiled into the next way of its set.
[[gnu::noinline]] const CompiledLayout* FindOrCompile(const char* text, int32_t length, CompiledLayout* storage) {
  KeptSet* const sets = g_kept ? g_kept : ReserveKeptTable();
  if (!sets) return CompileInto(text, length, storage);
  const TextKey key = KeyOf(text, static_cast<size_t>(length));
  KeptSet& set = sets[SetOf(key)];
  if (const CompiledLayout* kept = FindKept(set, key)) return kept;
  const uint32_t victim = set.nextVictim++ % kWays;
  set.keys[victim].field = nullptr;  // a compile that raises leaves the way empty
  CompiledLayout* form = new (&set.compiled[victim].layout) CompiledLayout;
  CompileLayoutText(text, length, form);
  set.keys[victim] = key;
  return form;
}

}  // namespace

// Compiling depends on nothing but the field's bytes and allocates nothing,
// so a kept entry is what compiling again would give. Its quoted text points
// into the field, which is why the address is part of the match: at the same
// address the same bytes are there. A text of 16 to 32 bytes that is kept is
// found with its words in registers and nothing stored; everything else
// takes the whole lookup.
const CompiledLayout* CompileFieldLayout(const char* text, int32_t length, CompiledLayout* storage) {
  if (length <= 0 || length > kKeptTextLength) return CompileInto(text, length, storage);
  if (length >= 16 && g_kept) {
    const TextKey key = KeyOf(text, static_cast<size_t>(length));
    if (const CompiledLayout* kept = FindKept(g_kept[SetOf(key)], key)) return kept;
  }
  return FindOrCompile(text, length, storage);
}

}  // namespace recio
