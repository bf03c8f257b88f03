// Which path a transfer statement takes, and the straight paths themselves.
//
// Every statement runs the same steps: its set-up (statement kind, unit,
// layout, the start of the transfer on the unit), then the plan that its
// layout was given when it was compiled (layouts/choose_layout_plan.cpp),
// then either a straight path or the walk (walk_items.cpp), then its finish
// (the end of the record). The straight path is taken only when the items
// match the plan:
//
//   statement       plan          items that match           straight path
//   read            kCharItems    one character item or run  ReadStraightItems
//                                 per A, of its width and
//                                 repeat count (signature)
//   write           kCharItems    the same, to the disk unit WriteStraightThrough,
//                                 that the last output       before the set-up
//                                 selection found, writing
//                                 and not at its end, under
//                                 a layout compiled or kept
//                                 in its home slot, the
//                                 record and CR LF fitting
//                                 the buffer's room
//   write           kCharItems    the same                   PutStraightItems
//   internal write  kTemplate     one integer per I field,   FillTemplate
//                                 a field of room for all
//   any other statement, plan or items: the walk.
//
// The rule for every straight path: for the same items it leaves the items
// or the field, the record, the unit and the platform's reads and writes
// exactly as the walk would, and fails in the same way; it only skips the
// walk's steps over the elements and the descriptors' checks, which the plan
// has made once. The statement fuzz target holds each path to that.
#pragma once

#include <algorithm>
#include <cstdint>

#include "recio/input/read_whole_field.h"
#include "recio/statements/statement.h"

namespace recio {

// The items of a straight character plan, as one field each.
struct StraightItems {
  char* chars[kPlanItems];
  int32_t length[kPlanItems];  // the whole length: a run of fields lies end to end
};

// kCharItems: each item is a character field or run whose length and count
// are the width and repeat count of its own A descriptor, and the layout ends
// after them. The walk then moves each item as one field of its whole
// length (it joins the fields of a run that one descriptor serves by its
// repeat count), finds nothing before the end, and ends the record.
inline bool StraightCharItems(const LayoutPlan& plan, const TransferItem* items, int itemCount,
                              StraightItems* straight) {
  if (plan.kind != LayoutPlan::kCharItems || plan.items != itemCount) return false;
  for (int i = 0; i < itemCount; ++i) {
    const TransferItem& item = items[i];
    if (item.kind == TransferItem::kInteger) return false;
    const bool run = item.kind == TransferItem::kCharRun;
    if (ItemSignature(item.length, run ? item.count : 1) != plan.signatures[i]) return false;
    straight->chars[i] = item.chars;
    straight->length[i] = run ? item.length * item.count : item.length;
  }
  return true;
}

// A read under kCharItems: each item as one field of its whole length.
// `blankFrom` gives for each item the position from which it holds blanks
// still (or null when that is not known); only what this read's copy
// reached there is filled again. Each item's entry then receives the
// characters stored from the record, where its blanks begin now. Returns
// their sum.
inline int64_t ReadStraightItems(Unit* u, const StraightItems& items, int itemCount, int32_t* blankFrom,
                                 bool known) {
  int64_t taken = 0;
  for (int i = 0; i < itemCount; ++i) {
    const int32_t length = items.length[i];
    const int32_t stored = ReadWholeField(u, items.chars[i], length, known ? blankFrom[i] : length).stored;
    blankFrom[i] = stored;
    taken += stored;
  }
  return taken;
}

// A write under kCharItems: each item's characters into the record.
inline void PutStraightItems(Unit* u, const StraightItems& items, int itemCount) {
  for (int i = 0; i < itemCount; ++i) PutOutputChars(u, items.length[i], items.chars[i]);
}

// A write statement that nothing can fail, taken whole before its set-up:
// the unit is the disk unit that the last output selection found, in
// writing state (its file cut already) and not at its end; the layout is
// compiled, or kept in its home slot (a lookup that compiles nothing); the
// items match a kCharItems plan, each of at least one character; and the
// record with its CR LF fits into the room the buffer has left. The walk
// would then place each item by one copy and the CR LF by another, and call
// the platform for none of it. Items that lie end to end go as one copy.
// Leaves the unit and the statement state as the set-up, the items and the
// finish leave them. False, having changed nothing, for any other write.
inline bool WriteStraightThrough(int32_t number, const Layout& layout, const TransferItem* items, int itemCount) {
  Unit* const u = LastFoundUnit(number, Direction::kOutput);
  if (!u || u->kind != kDisk ||
      (u->flags & (flag::kWriting | flag::kEndOfFile | flag::kConsoleAlias)) != flag::kWriting)
    return false;
  const CompiledLayout* c = layout.compiled;
  if (!c) {
    size_t home;
    c = KeptInHomeSlot(layout.text, layout.length, &home);
    if (!c) return false;
  }
  StraightItems straight;
  if (itemCount <= 0 || !StraightCharItems(c->plan, items, itemCount, &straight)) return false;
  int64_t total = 0;
  for (int i = 0; i < itemCount; ++i) {
    if (straight.length[i] <= 0) return false;
    total += straight.length[i];
  }
  const int32_t next = u->next;
  if (total + 2 > u->bufferSize - next) return false;

  char* to = u->buffer + next;
  const char* from = straight.chars[0];
  size_t run = static_cast<size_t>(straight.length[0]);
  for (int i = 1; i < itemCount; ++i) {
    if (straight.chars[i] != from + run) {
      CopyChars(to, from, run);
      to += run;
      from = straight.chars[i];
      run = 0;
    }
    run += static_cast<size_t>(straight.length[i]);
  }
  CopyChars(to, from, run);
  __builtin_memcpy(to + run, "\r\n", 2);

  u->next = next + static_cast<int32_t>(total) + 2;
  u->last = u->bufferSize - 1;
  u->flags |= flag::kDataPending;
  u->lastFailure = 0;
  frame::SetStatementKind(frame::StatementKind::kWrite);
  Statement& s = Current();
  s.unit = u;
  s.hasEndOfFileBranch = false;
  s.placed = 0;
  s.pendingBlanks = 0;
  return true;
}

// kTemplate: as many integer items as the layout has I fields, and a field
// with room for everything the layout places, so nothing can fail.
inline bool StraightTemplate(const LayoutPlan& plan, int32_t fieldLength, const TransferItem* items, int itemCount) {
  if (plan.kind != LayoutPlan::kTemplate || plan.items != itemCount || plan.placed > fieldLength) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items[i].kind != TransferItem::kInteger) return false;
  return true;
}

// An internal write under kTemplate into its field (the internal unit's
// record): the template's text with blanks after it, as far as the field and
// the template go, then each value formatted into its slot, which holds
// blanks. The walk places the same characters; the blanks up to the end of
// the field are the finish's, which finds fewer of them to place.
inline void FillTemplate(Unit* u, const LayoutPlan& plan, const TransferItem* items, char* field,
                         int32_t fieldLength) {
  // The field holds at least plan.placed characters (StraightTemplate).
  const size_t n = std::min(static_cast<size_t>(fieldLength), static_cast<size_t>(kTemplateLength));
  CopyChars(field, plan.text, n);
  for (int32_t i = 0; i < plan.items; ++i)
    FormatIntegerFieldOverBlanks(items[i].value, plan.slots[i].width, field + plan.slots[i].at);
  u->next = static_cast<int32_t>(n);
  if (plan.placed > 0) u->flags |= flag::kDataPending;
}

}  // namespace recio
