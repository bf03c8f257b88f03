// FindOrCompile: the kept compiled form of a layout text found in a field,
// compiled when it is met for the first time.
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "recio/layouts/layout.h"

namespace recio {

KeptTable* g_kept = nullptr;
uint64_t g_keptChanges = 1;

namespace {

// The table is reserved at the first text that could be kept, so that the
// program's static data stays small and it starts under a tight data limit.
// When the reservation fails, no text is kept for the rest of the run: each
// statement compiles its text into its own room, which gives the same form.
bool g_keptRefused = false;

// Only the keys are set; the entries' pages stay untouched until a compile
// fills them.
[[gnu::cold]] KeptTable* ReserveKeptTable() {
  if (g_keptRefused) return nullptr;
  void* block = plat::Allocate(sizeof(KeptTable));
  if (!block) {
    g_keptRefused = true;
    return nullptr;
  }
  KeptTable* table = static_cast<KeptTable*>(block);
  std::memset(table->keys, 0, sizeof table->keys);
  table->nextVictim = 0;
  return g_kept = table;
}

// The form compiled for this statement alone.
const CompiledLayout* CompileInto(const char* text, int32_t length, StatementLayoutRoom* room) {
  CompiledLayout* form = &(new (&room->room) FullLayoutRoom)->form;
  CompileLayoutText(text, length, form);
  return form;
}

}  // namespace

// A text met for the first time goes into the first empty slot from its home
// on, or, when none is empty, into one of them in turn.
[[gnu::noinline]] const CompiledLayout* FindOrCompile(const char* text, int32_t length, StatementLayoutRoom* room,
                                                      size_t probed) {
  if (length <= 0 || length > kKeptTextLength) return CompileInto(text, length, room);
  KeptTable* const table = Kept() ? Kept() : ReserveKeptTable();
  if (!table) return CompileInto(text, length, room);
  alignas(16) unsigned char blocks[32] = {};
  const unsigned char* head = blocks;
  const unsigned char* tail = blocks + 16;
  if (length >= 16) {
    head = reinterpret_cast<const unsigned char*>(text);
    tail = head + length - 16;
  } else {
    std::memcpy(blocks, text, static_cast<size_t>(length));
  }
  const size_t home = HomeOf(head, tail);
  size_t empty = kKeptSlotCount;
  for (size_t p = 0; p < kKeptProbes; ++p) {
    const size_t slot = (home + p) & (kKeptSlotCount - 1);
    if (slot != probed && Holds(table->keys[slot], head, tail, length)) return &table->entries[slot].room.form;
    if (empty == kKeptSlotCount && table->keys[slot].length == 0) empty = slot;
  }
  const size_t slot =
      empty != kKeptSlotCount ? empty : (home + table->nextVictim++ % kKeptProbes) & (kKeptSlotCount - 1);
  TextKey& key = table->keys[slot];
  key.length = 0;  // a compile that raises leaves the slot empty
  ++g_keptChanges;
  KeptEntry* entry = new (&table->entries[slot]) KeptEntry;
  std::memcpy(entry->text, text, static_cast<size_t>(length));
  CompileLayoutText(entry->text, length, &entry->room.form);
  std::memcpy(key.head, head, 16);
  std::memcpy(key.tail, tail, 16);
  key.length = length;
  return &entry->room.form;
}

}  // namespace recio
