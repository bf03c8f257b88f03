// The straight paths of the transfer statements, and when each is taken.
//
// Every statement takes one route (transfer_statements.cpp): its set-up
// (statement kind, unit, layout, the start of the transfer on the unit),
// then the plan that its layout was given when it was compiled
// (layouts/choose_layout_plan.cpp), then either a straight path below or the
// walk (walk_items.cpp), then its finish (the end of the record). A prepared
// statement's set-up is cheap; it is the same set-up. The straight path is
// taken only when the items match the plan:
//
//   statement       plan          items that match           straight path
//   read            kCharItems    one character item or run  ReadStraightItems
//                                 per A, of its width and
//                                 repeat count (signature)
//   write           kCharItems    the same                   PutStraightItems
//   internal write  kTemplate     one integer per I field,   FillTemplate
//                                 a field of room for all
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
    // A single field (Chars) counts 1 field, which its descriptor's
    // signature names; one with another count is not taken straight, and
    // the walk moves it as the one field it is.
    if (item.kind == TransferItem::kInteger || ItemSignature(item.length, item.count) != plan.signatures[i])
      return false;
    straight->chars[i] = item.chars;
    straight->length[i] = item.length * item.count;
  }
  return true;
}

// A read under kCharItems: each item as one field of its whole length.
// `blankFrom` gives for each item the position from which it holds blanks
// still (or null when that is not known); only what this read's copy
// reached there is filled again. Each item's entry then receives the
// characters stored from the record, where its blanks begin now. Returns
// their sum; `lineFeed` receives the record's LF as the last item found it
// (FieldRead), for the record's end.
inline int64_t ReadStraightItems(Unit* u, const StraightItems& items, int itemCount, int32_t* blankFrom,
                                 bool known, int32_t* lineFeed) {
  int64_t taken = 0;
  for (int i = 0; i < itemCount; ++i) {
    const int32_t length = items.length[i];
    const FieldRead r = ReadWholeField(u, items.chars[i], length, known ? blankFrom[i] : length);
    blankFrom[i] = r.stored;
    taken += r.stored;
    *lineFeed = r.lineFeed;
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

// A write under kCharItems: each item's characters into the record. When
// the record has room for all of them and no blanks are owed, they go in as
// one copy of each run of items that lie end to end, as PutOutputChars would
// place them one by one; otherwise each goes by PutOutputChars. A disk
// record whose CR LF fits too is ended here as EndOutputRecord ends it (the
// CR LF after the items, the placed count back to 0): true then, and the
// statement's finish has no record to end.
inline bool PutStraightItems(Unit* u, const StraightItems& items, int itemCount) {
  Statement& s = Current();
  int64_t total = 0;
  for (int i = 0; i < itemCount; ++i) total += items.length[i];
  const int64_t room = u->last - u->next + 1;
  if (s.pendingBlanks != 0 || itemCount <= 0 || total > room) {
    for (int i = 0; i < itemCount; ++i) PutOutputChars(u, items.length[i], items.chars[i]);
    return false;
  }
  const bool endsHere = u->kind == kDisk && total + 2 <= room;
  // Each item has at least one character (its signature names a width of 1
  // or more), so the record grows and holds unwritten output.
  char* to = u->buffer + u->next;
  const char* from = items.chars[0];
  size_t run = static_cast<size_t>(items.length[0]);
  for (int i = 1; i < itemCount; ++i) {
    if (items.chars[i] != from + run) {
      CopyChars(to, from, run);
      to += run;
      from = items.chars[i];
      run = 0;
    }
    run += static_cast<size_t>(items.length[i]);
  }
  CopyChars(to, from, run);
  u->flags |= flag::kDataPending;
  if (endsHere) {
    __builtin_memcpy(to + run, "\r\n", 2);
    u->next += static_cast<int32_t>(total) + 2;
    s.placed = 0;
    return true;
  }
  u->next += static_cast<int32_t>(total);
  s.placed += total;
  return false;
}

// kTemplate: as many integer items as the layout has I fields, and a field
// with room for everything the layout places, so nothing can fail.
inline bool StraightTemplate(const LayoutPlan& plan, int32_t fieldLength, const TransferItem* items, int itemCount) {
  if (plan.kind != LayoutPlan::kTemplate || plan.items != itemCount || plan.placed > fieldLength) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items[i].kind != TransferItem::kInteger) return false;
  return true;
}

// The template's text with blanks after it, then each value formatted into
// its slot, which holds blanks: kTemplateLength characters into `out`.
inline void MakeTemplateText(const LayoutPlan& plan, const TransferItem* items, char* out) {
  CopyChars(out, plan.text, kTemplateLength);
  for (int32_t i = 0; i < plan.items; ++i)
    FormatIntegerFieldOverBlanks(items[i].value, plan.slots[i].width, out + plan.slots[i].at);
}

// A new entry for these values in their slot, in place of what it held; the
// next write that uses its text finds its form. The key is made again here,
// so that the common path keeps its own in registers.
[[gnu::cold]] [[gnu::noinline]] inline TemplateText* MakeTemplateEntry(TemplateTexts* table, size_t slot,
                                                                      const LayoutPlan& plan,
                                                                      const TransferItem* items, int itemCount) {
  TemplateText& t = table->texts[slot];
  table->keys[slot] = KeyOfValues(items, itemCount);
  MakeTemplateText(plan, items, t.text);
  t.form = nullptr;
  t.formLength = -1;
  return &t;
}
// The entry of the template's table of texts for these values (as many as
// the template has I fields), made now when they are new to it; null when
// the layout keeps no texts.
inline TemplateText* TemplateEntryOf(const CompiledLayout& c, const TransferItem* items, int itemCount) {
  TemplateTexts* const table = TemplateTextsOf(c);
  if (!table) return nullptr;
  const TemplateKey key = KeyOfValues(items, itemCount);
  const size_t slot = TemplateSlotOf(key);
  if (SameKey(table->keys[slot], key)) return &table->texts[slot];
  return MakeTemplateEntry(table, slot, c.plan, items, itemCount);
}

// An internal write under kTemplate into its field (the internal unit's
// record): the template's text for the values (MakeTemplateText), as far as
// the field and the template go, taken from the template's table of texts
// when it has one. The field becomes the last template fill, whose form the
// write that uses the field may take (FormOfLastFill). The walk places the same
// characters; the blanks up to the end of the field are the finish's, which
// finds fewer of them to place. A field that the text fills to its end is
// ended here as EndInternalRecord ends it (nothing to place, the record at
// its end, nothing placed counted): true then, and the statement's finish
// has no record to end.
inline bool FillTemplate(Unit* u, const CompiledLayout& c, const TransferItem* items, int itemCount, char* field,
                         int32_t fieldLength) {
  const LayoutPlan& plan = c.plan;
  // The field holds at least plan.placed characters (StraightTemplate).
  const size_t n = std::min(static_cast<size_t>(fieldLength), static_cast<size_t>(kTemplateLength));
  TemplateText* t = TemplateEntryOf(c, items, itemCount);
  if (t) {
    CopyChars(field, t->text, n);
  } else {
    char text[kTemplateLength];
    MakeTemplateText(plan, items, text);
    CopyChars(field, text, n);
  }
  LastTemplateFill() = {field, t};
  u->next = static_cast<int32_t>(n);
  if (plan.placed > 0) u->flags |= flag::kDataPending;
  // The statement's start counted nothing placed, and the fill counts none.
  return n == static_cast<size_t>(fieldLength);
}

}  // namespace recio
