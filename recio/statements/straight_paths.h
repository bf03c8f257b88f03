// The straight paths of the transfer statements, and when each is taken.
//
// Every statement takes one route (transfer_statements.cpp): its set-up
// (statement kind, unit, layout, the start of the transfer on the unit),
// then the plan that its layout was given when it was compiled
// (layouts/choose_layout_plan.cpp), then either a straight path below or the
// walk (walk_items.cpp), then its finish, the end of the record, which every
// statement takes. A prepared statement's set-up is cheap; it is the same
// set-up. The straight path is taken only when the items match the plan:
//
//   statement       plan          items that match           straight path
//   read            kCharItems    one character item or run  ReadStraightItems
//                                 per A, of its width and
//                                 repeat count (signature)
//   write           kCharItems    the same                   PutStraightItems
//   internal write  kTemplate     one integer per I field,   FillTemplate
//                                 a field of room for all    (template_fill.h)
//   any other statement, plan or items: the walk.
//
// The rule for every straight path: for the same items it leaves the items
// or the field, the record, the unit, the statement state and the platform's
// reads and writes exactly as the walk would, and fails in the same way; it
// only skips the walk's steps over the elements and the descriptors' checks,
// which the plan has made once. Where a straight path meets what it does not
// do itself (a record that runs past the buffer, a write that does not fit
// the buffer's room), it goes on with the steps of the walk's own transfer
// (ReadWholeField's refills, PutOutputChars in runs), not with a copy of
// them. The statement fuzz target holds each path, prepared or not, to that.
#pragma once

#include <algorithm>
#include <cstdint>

#include "recio/input/read_whole_field.h"
#include "recio/statements/read_mark.h"
#include "recio/statements/statement.h"
#include "recio/statements/template_fill.h"

namespace recio {

// kCharItems: each item is a character field or run whose length and count
// are the width and repeat count of its own A descriptor, and the layout ends
// after them. The walk then moves each item as one field of its whole
// length, plan.lengths[i] (it joins the fields of a run that one descriptor
// serves by its repeat count), finds nothing before the end, and ends the
// record.
inline bool StraightCharItems(const LayoutPlan& plan, const TransferItem* items, int itemCount) {
  if (plan.kind != LayoutPlan::kCharItems || plan.items != itemCount) return false;
  for (int i = 0; i < itemCount; ++i) {
    const TransferItem& item = items[i];
    // A single field (Chars) counts 1 field, which its descriptor's
    // signature names; one with another count is not taken straight, and
    // the walk moves it as the one field it is.
    if (item.kind == TransferItem::kInteger || ItemSignature(item.length, item.count) != plan.signatures[i])
      return false;
  }
  return true;
}

// A read under kCharItems: each item as one field of its whole length.
// `blankFrom` gives for each item the position from which it holds blanks
// still (used when `known`); only what this read's copy reached there is
// filled again. Each item's entry then receives the characters stored from
// the record, where its blanks begin now. Returns their sum; `lineFeed`
// receives the record's LF as the last item found it (FieldRead), for the
// record's end.
inline int64_t ReadStraightItems(Unit* u, const TransferItem* items, const LayoutPlan& plan, int itemCount,
                                 int32_t* blankFrom, bool known, int32_t* lineFeed) {
  int64_t taken = 0;
  for (int i = 0; i < itemCount; ++i) {
    const int32_t length = plan.lengths[i];
    const FieldRead r = ReadWholeField(u, items[i].chars, length, known ? blankFrom[i] : length);
    blankFrom[i] = r.stored;
    taken += r.stored;
    *lineFeed = r.lineFeed;
  }
  return taken;
}

// A write under kCharItems: each item's characters into the record. When
// the record has room for all of them and no blanks are owed, they go in as
// one copy of each run of items that lie end to end, as PutOutputChars would
// place them one by one; otherwise each goes by PutOutputChars.
inline void PutStraightItems(Unit* u, const TransferItem* items, const LayoutPlan& plan, int itemCount) {
  Statement& s = Current();
  int64_t total = 0;
  for (int i = 0; i < itemCount; ++i) total += plan.lengths[i];
  if (s.pendingBlanks != 0 || itemCount <= 0 || total > u->last - u->next + 1) {
    for (int i = 0; i < itemCount; ++i) PutOutputChars(u, plan.lengths[i], items[i].chars);
    return;
  }
  // Each item has at least one character (its signature names a width of 1
  // or more), so the record grows and holds unwritten output.
  char* to = u->buffer + u->next;
  const char* from = items[0].chars;
  size_t run = static_cast<size_t>(plan.lengths[0]);
  for (int i = 1; i < itemCount; ++i) {
    if (items[i].chars != from + run) {
      CopyChars(to, from, run);
      to += run;
      from = items[i].chars;
      run = 0;
    }
    run += static_cast<size_t>(plan.lengths[i]);
  }
  CopyChars(to, from, run);
  u->flags |= flag::kDataPending;
  u->next += static_cast<int32_t>(total);
  s.placed += total;
}

// `f` called with the item count, as a constant for the usual one item.
template <class F>
[[gnu::always_inline]] inline auto WithItemCount(int itemCount, F&& f) {
  return itemCount == 1 ? f(1) : f(itemCount);
}

}  // namespace recio
