// CutFileIfUnwritten: the cut of the first write, for a disk file that no
// write reached.
#include "recio/statements/statement.h"

namespace recio {

// Runs as a write statement without items or record: its failures are those
// of the first write's cut, reported for the unit.
void CutFileIfUnwritten(int32_t number) {
  RunStatement([&] {
    BeginUnitStatement(frame::StatementKind::kWrite, false);
    Unit* u = SelectUnit(number, Direction::kOutput);
    if (!u) RaiseRunError(6412);
    if (u->kind == kDisk && !(u->flags & flag::kWriting)) CutFileAtFirstWrite(u);
  });
}

}  // namespace recio
