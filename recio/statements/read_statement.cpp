// ReadStatement: one record read into the items under a layout.
#include <algorithm>
#include <climits>

#include "recio/statements/straight_paths.h"

namespace recio {

ReadMark g_readMark;

int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken, ItemsSinceLastRead since) {
  if (ReadStraightThrough(unit, layout, items, itemCount, hasEndOfFileBranch, taken, since)) return 0;
  return RunStatement([&]() __attribute__((always_inline)) {
    // Every read takes the mark: it is cleared from here on. Its positions
    // stay in place until this statement sets it again.
    const int marked = since == ItemsSinceLastRead::kUntouched ? LastReadMark().items : 0;
    LastReadMark().items = 0;
    BeginStatement(frame::StatementKind::kRead, hasEndOfFileBranch);
    Unit* u = SelectStatementUnit(unit, Direction::kInput);
    StatementLayoutRoom room;
    const CompiledLayout* c = LayoutOf(layout, &room);
    StartRead(u, EndOutputForRead(u));
    int64_t stored;
    StraightItems straight;
    const bool isStraight = StraightCharItems(c->plan, items, itemCount, &straight);
    bool named = false;
    if (isStraight) {
      // The mark's blank positions are used and replaced item by item; a
      // failure leaves the mark cleared, so that they count no more.
      named = MarkNames(marked, straight, itemCount);
      stored = ReadStraightItems(u, straight, itemCount, LastReadMark().blankFrom, named);
    } else {
      stored = WalkItems<TransferKind::kRead>(u, c, items, itemCount);
    }
    EndInputRecord(u);
    if (isStraight && itemCount > 0) SetReadMark(straight, itemCount, named);
    if (taken) *taken = static_cast<int32_t>(std::min<int64_t>(stored, INT32_MAX));
  });
}

}  // namespace recio
