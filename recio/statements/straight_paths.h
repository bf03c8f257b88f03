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
//   read            kCharItems    one character item or run  ReadStraightThrough,
//                                 from the disk unit that    before the set-up
//                                 the last input selection
//                                 found, under a layout
//                                 compiled or kept in its
//                                 home slot, the record's
//                                 data and line end in the
//                                 buffer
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

// Whether the mark that the statement found (of `marked` items, cleared
// since) names these items; its positions are still in place.
inline bool MarkNames(int marked, const StraightItems& items, int itemCount) {
  const ReadMark& m = LastReadMark();
  if (marked != itemCount) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items.chars[i] != m.first[i] || items.length[i] != m.length[i]) return false;
  return true;
}

// The mark of a straight read that completed, whose blank positions are in
// place; `named`: the mark names these items already.
inline void SetReadMark(const StraightItems& items, int itemCount, bool named) {
  ReadMark& m = LastReadMark();
  if (!named) {
    const char* low = items.chars[0];
    const char* high = low + items.length[0];
    for (int i = 0; i < itemCount; ++i) {
      m.first[i] = items.chars[i];
      m.length[i] = items.length[i];
      low = std::min<const char*>(low, items.chars[i]);
      high = std::max<const char*>(high, items.chars[i] + items.length[i]);
    }
    m.low = low;
    m.high = high;
  }
  m.items = itemCount;
}

// What a statement taken whole before its set-up leaves behind, as the
// set-up and the finish of the full statement would: the statement's kind
// and unit, and no failure on the unit.
inline Statement& LeaveAsStatementDid(frame::StatementKind kind, Unit* u, bool hasEndOfFileBranch) {
  u->lastFailure = 0;
  Statement& s = Current();
  s.kind = kind;
  s.unit = u;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
  return s;
}

// A read statement that nothing can fail, of one straight character item,
// taken whole before its set-up: the unit is the disk unit that the last
// input selection found, neither at its end nor writing, with bytes in its
// buffer; the layout is compiled, or kept in its home slot; the copy finds
// the end of the record's data or fills the field; and the record's line
// end is found in the buffer: at the CR or LF that ends the copy (CR LF, CR,
// or LF, as the record end takes it), or by the search for the LF that the
// record end makes from there. The copy is the start of the one that the
// read's first step makes: when it finds neither end, or the line end is
// not in the buffer, nothing else has changed, and the statement, which
// stores the same characters again, runs in full. Otherwise it leaves the
// item, the unit, the mark and the statement state as the read and its
// finish leave them, and true: where the read's longer copy would have
// stored beyond the data, the item holds blanks already or is filled here.
// The most bytes that ReadStraightThrough copies. A multiple of 32: its copy
// moves and tests the same blocks of 32 as the read's longer copy, and so
// finds a CR or LF among them at the same place and stores as far.
inline constexpr int32_t kReadProbe = 128;
static_assert(kReadProbe % 32 == 0);
[[gnu::always_inline]] inline bool ReadStraightThrough(int32_t number, const Layout& layout, const TransferItem* items, int itemCount,
                                bool hasEndOfFileBranch, int32_t* taken, ItemsSinceLastRead since) {
  Unit* const u = LastFoundUnit(number, Direction::kInput);
  if (!u || itemCount != 1 || u->kind != kDisk ||
      (u->flags & (flag::kWriting | flag::kEndOfFile | flag::kConsoleAlias)) != 0)
    return false;
  const int32_t next = u->next;
  const int32_t last = u->last;
  if (next > last) return false;
  const CompiledLayout* c = LayoutWithoutCompiling(layout);
  if (!c) return false;
  StraightItems straight;
  if (!StraightCharItems(c->plan, items, 1, &straight)) return false;
  const int32_t length = straight.length[0];
  if (length <= 0) return false;

  // The copy covers no more than the buffer holds and kReadProbe bytes, so
  // that a long field costs little when the statement copies it again.
  char* const buffer = u->buffer;
  char* const field = straight.chars[0];
  const int32_t probe = std::min(std::min(length, last - next + 1), kReadProbe);
  const DataCopy copy = CopyToDataEnd(field, buffer + next, static_cast<size_t>(probe),
                                      static_cast<size_t>(u->bufferSize + 1 - next));
  const int32_t stored = static_cast<int32_t>(copy.copied);
  if (stored == probe && probe < length) return false;  // neither the data's end nor the field's
  // The record end from the first byte after the field: its CR LF, CR or LF
  // there, or else the next LF in the buffer.
  const int32_t at = RecordEndInBuffer(u, next + stored);
  if (at < 0) return false;

  ReadMark& m = LastReadMark();
  const bool named = since == ItemsSinceLastRead::kUntouched && MarkNames(m.items, straight, 1);
  const int32_t blankFrom = named ? m.blankFrom[0] : length;
  FillFieldBlanks(field, stored, static_cast<int32_t>(copy.reached), blankFrom, length);
  m.blankFrom[0] = stored;
  SetReadMark(straight, 1, named);

  u->next = at + 1;
  LeaveAsStatementDid(frame::StatementKind::kRead, u, hasEndOfFileBranch);
  if (taken) *taken = stored;
  return true;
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
  const CompiledLayout* c = LayoutWithoutCompiling(layout);
  if (!c) return false;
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
  Statement& s = LeaveAsStatementDid(frame::StatementKind::kWrite, u, false);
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
