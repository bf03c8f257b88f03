// What a straight read statement knows of the character items it read last:
// the items, and for each the position from which it holds only blanks.
//
// The mark is taken (and so cleared) by every read statement when it starts,
// set again only by a straight read that completed, and cleared by an
// internal write into any of the characters it covers. A write statement
// only reads its items and leaves it. The mark is trusted only by a read
// whose call site promised, when it was prepared, never to write its items
// (ItemsSinceLastRead::kUntouched).
#pragma once

#include <algorithm>
#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/recio.h"

namespace recio {

struct ReadMark {
  int32_t items = 0;  // 0: no mark
  const char* first[kPlanItems];
  int32_t length[kPlanItems];
  int32_t blankFrom[kPlanItems];
  // The characters that the items of the last mark set cover: [low, high);
  // empty (both null) until a mark is set.
  const char* low = nullptr;
  const char* high = nullptr;
};
// Declared only here and defined in transfer_statements.cpp.
inline ReadMark& LastReadMark() {
  extern ReadMark g_readMark;
  return g_readMark;
}

// An internal write into [field, field + length) clears the mark when the
// field overlaps the items it covers (a mark cleared already stays so).
inline void ForgetReadMarkOver(const char* field, int32_t length) {
  ReadMark& m = LastReadMark();
  if (field < m.high && m.low < field + length) m.items = 0;
}

// Whether the mark that the statement found (of `marked` items, cleared
// since) names these items of a straight character plan; its positions are
// still in place.
inline bool MarkNames(int marked, const TransferItem* items, const LayoutPlan& plan, int itemCount) {
  const ReadMark& m = LastReadMark();
  if (marked != itemCount) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items[i].chars != m.first[i] || plan.lengths[i] != m.length[i]) return false;
  return true;
}

// The mark of a straight read that completed, whose blank positions are in
// place; `named`: the mark names these items already.
inline void SetReadMark(const TransferItem* items, const LayoutPlan& plan, int itemCount, bool named) {
  ReadMark& m = LastReadMark();
  if (!named) {
    const char* low = items[0].chars;
    const char* high = low + plan.lengths[0];
    for (int i = 0; i < itemCount; ++i) {
      m.first[i] = items[i].chars;
      m.length[i] = plan.lengths[i];
      low = std::min<const char*>(low, items[i].chars);
      high = std::max<const char*>(high, items[i].chars + plan.lengths[i]);
    }
    m.low = low;
    m.high = high;
  }
  m.items = itemCount;
}

}  // namespace recio
