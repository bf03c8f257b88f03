// The transfer statements: read, write and internal write under a layout.
#include <algorithm>
#include <climits>
#include <cstring>

#include "recio/layouts/layout.h"
#include "recio/recio.h"

namespace recio {

namespace {

struct Transfer {
  Unit* unit;
  LayoutWalk walk;
  int64_t taken = 0;  // read: characters stored from the record into character items
};

// The next fields of a run of `fields` character fields of `length`
// characters each, from `chars` on, under the next descriptor. When the
// descriptor moves a field whole (A without a width, or of the field's
// width), the further fields that it serves by its repeat count move with
// the first as one field of their joint length: they lie one after another,
// so that places, or takes, the same characters in the same order. Returns
// the number of fields moved; `ended` tells whether a read field ended at the
// record's line end.
template <TransferKind K>
int32_t TransferChars(Transfer& t, char* chars, int32_t length, int32_t fields, bool* ended) {
  const LayoutElement* d = AdvanceLayout(t.walk, K, true);
  if (!d || d->descriptor != 'A') RaiseRunError(6205);
  int32_t width = d->width;
  int32_t moved = 1;
  if (fields > 1 && t.walk.repeatLeft > 0 && length > 0 && (width == 0 || width == length)) {
    moved += std::min({t.walk.repeatLeft, fields - 1, INT32_MAX / length - 1});
    t.walk.repeatLeft -= moved - 1;
    length *= moved;
    width = 0;
  }
  if (K == TransferKind::kRead) {
    FieldRead r = ReadCharField(t.unit, chars, length, width == 0 ? length : width);
    t.taken += r.stored;
    *ended = r.ended;
    return moved;
  }
  if (width == 0 || width >= length) {
    Current().pendingBlanks += width > length ? width - length : 0;
    PutOutputChars(t.unit, length, chars);
  } else {
    PutOutputChars(t.unit, width, chars);
  }
  *ended = false;
  return moved;
}

// A run of character fields. On input, once a field has met the line end,
// the fields that the same descriptor serves by its repeat count meet it at
// once and receive only blanks: they are filled in one go.
template <TransferKind K>
void TransferCharRun(Transfer& t, const TransferItem& item) {
  for (int32_t j = 0; j < item.count;) {
    char* field = item.chars + static_cast<int64_t>(j) * item.length;
    bool ended;
    j += TransferChars<K>(t, field, item.length, item.count - j, &ended);
    if (!ended) continue;
    int32_t blankFields = std::min(t.walk.repeatLeft, item.count - j);
    if (blankFields <= 0) continue;
    t.walk.repeatLeft -= blankFields;
    std::memset(item.chars + static_cast<int64_t>(j) * item.length, ' ',
                static_cast<size_t>(blankFields) * static_cast<size_t>(item.length));
    j += blankFields;
  }
}

template <TransferKind K>
void TransferInteger(Transfer& t, const TransferItem& item) {
  const LayoutElement* d = AdvanceLayout(t.walk, K, true);
  if (!d || d->descriptor != 'I') RaiseRunError(6207);
  if (K == TransferKind::kRead) {
    *item.variable = ScanNumericField(t.unit, d->width);
    return;
  }
  char field[16];
  int32_t width = d->width;
  if (width <= static_cast<int32_t>(sizeof field)) {
    FormatIntegerField(item.value, width, field);
    PutOutputChars(t.unit, width, field);
    return;
  }
  // A field wider than any value: blanks owed, then the digits.
  FormatIntegerField(item.value, sizeof field, field);
  int32_t lead = 0;
  while (field[lead] == ' ') ++lead;
  Current().pendingBlanks += width - (static_cast<int32_t>(sizeof field) - lead);
  PutOutputChars(t.unit, static_cast<int32_t>(sizeof field) - lead, field + lead);
}

// Each statement kind has its own copy of the item loop, with the steps of
// the other kinds left out.
template <TransferKind K>
void TransferItems(Transfer& t, const TransferItem* items, int itemCount) {
  for (int i = 0; i < itemCount; ++i) {
    const TransferItem& item = items[i];
    switch (item.kind) {
      case TransferItem::kChars: {
        bool ended;
        TransferChars<K>(t, item.chars, item.length, 1, &ended);
        break;
      }
      case TransferItem::kCharRun:
        TransferCharRun<K>(t, item);
        break;
      case TransferItem::kInteger:
        TransferInteger<K>(t, item);
        break;
    }
  }
}

// True when each item is a field or a run of character fields that one A
// descriptor of its own moves whole: a field under an A of its width or
// without one, a run under such an A with the run's count as its repeat;
// and the layout ends after them. The walk then moves each item as one
// field of its whole length and ends the record, so a statement may do just
// that.
bool StraightCharItems(const CompiledLayout& c, const TransferItem* items, int itemCount) {
  if (c.characterFields != itemCount) return false;
  for (int i = 0; i < itemCount; ++i) {
    const LayoutElement& e = c.elements[i];
    const TransferItem& item = items[i];
    if (item.length <= 0 || (e.width != 0 && e.width != item.length)) return false;
    if (item.kind == TransferItem::kChars) {
      if (e.repeat != 1) return false;
    } else if (item.kind != TransferItem::kCharRun || e.repeat != item.count || item.count < 1 ||
               static_cast<int64_t>(item.count) * item.length > INT32_MAX) {
      return false;
    }
  }
  return true;
}

// The whole length of a straight item.
int32_t StraightLength(const TransferItem& item) {
  return item.kind == TransferItem::kChars ? item.length : item.length * item.count;
}

// Room for the compiled form of a long layout text held in a field; nothing
// is written into it unless the statement compiles such a text.
union LayoutStorage {
  LayoutStorage() {}
  CompiledLayout layout;
};

// The items by the walk over the layout, then what stands before its next
// data descriptor or its end. A call of its own, so that the straight paths
// of the statements keep few registers.
template <TransferKind K>
[[gnu::noinline]] void WalkItems(Transfer& t, const TransferItem* items, int itemCount) {
  TransferItems<K>(t, items, itemCount);
  AdvanceLayout(t.walk, K, false);
}

// The layout of a statement: a constant one as it is, a text held in a field
// compiled for it (a long one into the statement's own storage).
const CompiledLayout* LayoutOf(const Layout& layout, CompiledLayout* storage) {
  if (layout.compiled) return layout.compiled;
  return CompileFieldLayout(layout.text, layout.length, storage);
}

// A statement on a number that reaches no unit: the program connects every
// number it uses before it reads or writes it, so this is a fault of the
// caller.
Unit* Select(int32_t number, Direction direction) {
  Unit* u = SelectUnit(number, direction);
  if (!u) RaiseRunError(6412);
  return u;
}

// The read start: a disk unit at its end refuses; a disk unit that was
// writing writes out first; the shared console ends a prompt's open line.
void StartRead(Unit* u) {
  if (u->kind == kDisk) {
    if (u->flags & flag::kEndOfFile) RaiseRunError(6405, true);
    if (u->flags & flag::kWriting) {
      FlushOutput(u);
      u->next = 0;
      u->last = -1;
    }
    return;
  }
  if (SharedConsole() && u == Table().consoleInput && (u->flags & flag::kLineEndPending)) {
    if (!(u->flags & flag::kLineEndSuppressed)) RawWriteStdOutput("\r\n", 2);
    u->flags &= ~flag::kLineEndSuppressed;
    u->next = 0;
    u->last = -1;
  }
}

}  // namespace

void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch) {
  frame::SetStatementKind(kind);
  Statement& s = Current();
  s.unit = nullptr;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
}

CompiledLayout PrepareLayout(const char* text) {
  CompiledLayout compiled;
  CompileLayoutText(text, static_cast<int32_t>(std::strlen(text)), &compiled);
  return compiled;
}

int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken) {
  return RunStatement([&] {
    BeginStatement(frame::StatementKind::kRead, hasEndOfFileBranch);
    Unit* u = Select(unit, Direction::kInput);
    LayoutStorage storage;
    Transfer t{u, {LayoutOf(layout, &storage.layout)}};
    StartRead(u);
    if (StraightCharItems(*t.walk.layout, items, itemCount)) {
      for (int i = 0; i < itemCount; ++i) {
        const int32_t length = StraightLength(items[i]);
        t.taken += ReadCharField(u, items[i].chars, length, length).stored;
      }
    } else {
      WalkItems<TransferKind::kRead>(t, items, itemCount);
    }
    EndInputRecord(u);
    if (taken) *taken = static_cast<int32_t>(std::min<int64_t>(t.taken, INT32_MAX));
  });
}

void WriteStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount) {
  RunStatement([&] {
    BeginStatement(frame::StatementKind::kWrite, false);
    Unit* u = Select(unit, Direction::kOutput);
    LayoutStorage storage;
    Transfer t{u, {LayoutOf(layout, &storage.layout)}};
    if (u->kind == kDisk && (u->flags & flag::kEndOfFile)) RaiseRunError(6405, true);
    StartWrite(u);
    if (StraightCharItems(*t.walk.layout, items, itemCount)) {
      for (int i = 0; i < itemCount; ++i) PutOutputChars(u, StraightLength(items[i]), items[i].chars);
    } else {
      WalkItems<TransferKind::kWrite>(t, items, itemCount);
    }
    EndOutputRecord(u);
  });
}

namespace {

// n blanks: 8 to 32 of them by four eight-byte stores, which overlap for
// fewer than 32.
void FillBlanks(char* to, size_t n) {
  if (n < 8 || n > 32) {
    std::memset(to, ' ', n);
    return;
  }
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const size_t half = n >= 16 ? 8 : 0;
  __builtin_memcpy(to, &kBlanks, 8);
  __builtin_memcpy(to + half, &kBlanks, 8);
  __builtin_memcpy(to + n - 8 - half, &kBlanks, 8);
  __builtin_memcpy(to + n - 8, &kBlanks, 8);
}

// An internal write whose layout has the straight shape, one integer item
// for each of its I fields and a field with room for all of it: what the walk
// would place, put straight into the field, then blanks to its end. Nothing
// in it can fail.
bool StraightInternalWrite(char* field, int32_t fieldLength, const CompiledLayout& c,
                           const TransferItem* items, int itemCount) {
  if (c.straightLength < 0 || c.straightLength > fieldLength || c.integerFields != itemCount) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items[i].kind != TransferItem::kInteger) return false;
  BeginStatement(frame::StatementKind::kWrite, false);
  Unit* u = Table().internal;
  Statement& s = Current();
  s.unit = u;
  s.placed = 0;
  s.pendingBlanks = 0;
  char* to = field;
  for (const LayoutElement* e = c.elements; e->kind != LayoutElement::kEnd; ++e) {
    if (e->kind == LayoutElement::kText) {
      CopyChars(to, e->text, static_cast<size_t>(e->textLength));
      to += e->textLength;
    } else {
      FormatIntegerField(items->value, e->width, to);
      to += e->width;
      ++items;
    }
  }
  FillBlanks(to, static_cast<size_t>(fieldLength - c.straightLength));
  u->buffer = field;
  u->bufferSize = fieldLength;
  u->next = fieldLength;
  u->last = fieldLength - 1;
  if (c.straightLength > 0) u->flags |= flag::kDataPending;
  return true;
}

// The internal write by the walk over its layout.
[[gnu::noinline]] void WalkedInternalWrite(char* field, int32_t fieldLength, Layout layout,
                                           const TransferItem* items, int itemCount) {
  RunStatement([&] {
    BeginStatement(frame::StatementKind::kWrite, false);
    Unit* u = Table().internal;
    Current().unit = u;
    u->buffer = field;
    u->bufferSize = fieldLength;
    u->next = 0;
    u->last = fieldLength - 1;
    Current().placed = 0;
    Current().pendingBlanks = 0;
    LayoutStorage storage;
    Transfer t{u, {LayoutOf(layout, &storage.layout)}};
    TransferItems<TransferKind::kInternalWrite>(t, items, itemCount);
    AdvanceLayout(t.walk, TransferKind::kInternalWrite, false);
    EndOutputRecord(u);
  });
}

}  // namespace

void InternalWrite(char* field, int32_t fieldLength, Layout layout, const TransferItem* items,
                   int itemCount) {
  if (layout.compiled && StraightInternalWrite(field, fieldLength, *layout.compiled, items, itemCount)) return;
  WalkedInternalWrite(field, fieldLength, layout, items, itemCount);
}

}  // namespace recio
