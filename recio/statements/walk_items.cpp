// WalkItems: the items of a statement, each paired with its descriptor by
// the walk over the layout.
#include <algorithm>
#include <climits>
#include <cstring>

#include "recio/statements/statement.h"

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
    FieldRead r = ReadCharField(t.unit, chars, length, width == 0 ? length : width, length);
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

}  // namespace

// Each statement kind has its own copy of the item loop, with the steps of
// the other kinds left out.
template <TransferKind K>
[[gnu::noinline]] int64_t WalkItems(Unit* u, const CompiledLayout* layout, const TransferItem* items, int itemCount) {
  Transfer t{u, {layout}};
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
  AdvanceLayout(t.walk, K, false);
  return t.taken;
}

template int64_t WalkItems<TransferKind::kRead>(Unit*, const CompiledLayout*, const TransferItem*, int);
template int64_t WalkItems<TransferKind::kWrite>(Unit*, const CompiledLayout*, const TransferItem*, int);
template int64_t WalkItems<TransferKind::kInternalWrite>(Unit*, const CompiledLayout*, const TransferItem*, int);

}  // namespace recio
