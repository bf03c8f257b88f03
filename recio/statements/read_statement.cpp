// ReadStatement: one record read into the items under a layout.
#include <algorithm>
#include <climits>

#include "recio/statements/straight_paths.h"

namespace recio {

ReadMark g_readMark;

namespace {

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

// What the mark says of these items, into `blankFrom`: null unless the
// caller gave its word and the mark is of the same items. Every read
// statement takes the mark, so that it is cleared from here on.
const int32_t* TakeReadMark(int32_t* blankFrom, const TransferItem* items, int itemCount, ItemsSinceLastRead since) {
  ReadMark& m = g_readMark;
  const bool same = since == ItemsSinceLastRead::kUntouched && m.items == itemCount;
  m.items = 0;
  if (!same) return nullptr;
  for (int i = 0; i < itemCount; ++i) {
    const TransferItem& item = items[i];
    if (item.kind == TransferItem::kInteger || item.chars != m.first[i] || StraightLength(item) != m.length[i])
      return nullptr;
    blankFrom[i] = m.blankFrom[i];
  }
  return blankFrom;
}

// The mark of a straight read that completed: its items are in the mark
// already; now it counts.
void SetReadMark(int itemCount) {
  ReadMark& m = g_readMark;
  const char* low = m.first[0];
  const char* high = low + m.length[0];
  for (int i = 1; i < itemCount; ++i) {
    low = std::min(low, m.first[i]);
    high = std::max(high, m.first[i] + m.length[i]);
  }
  m.low = low;
  m.high = high;
  m.items = itemCount;
}

}  // namespace

int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken, ItemsSinceLastRead since) {
  return RunStatement([&]() __attribute__((always_inline)) {
    int32_t blankFrom[kPlanItems];
    const int32_t* known = TakeReadMark(blankFrom, items, itemCount, since);
    BeginStatement(frame::StatementKind::kRead, hasEndOfFileBranch);
    Unit* u = SelectStatementUnit(unit, Direction::kInput);
    StatementLayoutRoom room;
    const CompiledLayout* c = LayoutOf(layout, &room);
    StartRead(u);
    int64_t stored;
    const bool straight = StraightCharItems(c->plan, items, itemCount);
    if (straight)
      stored = ReadStraightItems(u, items, itemCount, known, &g_readMark);
    else
      stored = WalkItems<TransferKind::kRead>(u, c, items, itemCount);
    EndInputRecord(u);
    if (straight && itemCount > 0) SetReadMark(itemCount);
    if (taken) *taken = static_cast<int32_t>(std::min<int64_t>(stored, INT32_MAX));
  });
}

}  // namespace recio
