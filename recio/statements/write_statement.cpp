// WriteStatement: one or more records written from the items under a layout.
#include "recio/statements/straight_paths.h"

namespace recio {

void WriteStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount) {
  if (WriteStraightThrough(unit, layout, items, itemCount)) return;
  RunStatement([&]() __attribute__((always_inline)) {
    // Goes ahead of the selection, because it leaves no unit current and a failure report names
    // the current one.
    BeginStatement(frame::StatementKind::kWrite, false);
    Unit* u = SelectStatementUnit(unit, Direction::kOutput);
    StatementLayoutRoom room;
    const CompiledLayout* c = LayoutOf(layout, &room);
    // F6405 is raised as an end of file, but this statement began without an end-of-file branch,
    // so ConcludeRaise reports it and ends the run.
    if (u->kind == kDisk && (u->flags & flag::kEndOfFile)) RaiseRunError(6405, true);
    StartWrite(u);
    StraightItems straight;
    if (StraightCharItems(c->plan, items, itemCount, &straight))
      PutStraightItems(u, straight, itemCount);
    else
      WalkItems<TransferKind::kWrite>(u, c, items, itemCount);
    EndOutputRecord(u);
  });
}

}  // namespace recio
