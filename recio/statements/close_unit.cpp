// CloseUnit and CloseAllUnits: units closed, their output written out first.
#include "recio/statements/statement.h"

namespace recio {

// Every close keeps its file: no connection here asks for it to be deleted.
void CloseUnit(int32_t number) {
  Unit* u = SelectUnit(number, Direction::kOutput);
  if (!u) return;

  // A disk unit in writing state writes out its buffer; a console-type unit
  // that owes its line end writes out what it holds and ends the line.
  if (u->flags & (flag::kWriting | flag::kLineEndPending)) {
    FlushOutput(u);
    u->flags &= ~flag::kLineEndPending;
    if (u->kind == kConsole) RawWrite(PlatformHandle(u), HandleIsChar(u), "\r\n", 2);
  }

  Units& t = Table();
  CloseHandleEntry(u->handleEntry);
  if (number == kDefaultUnit) return;
  for (int i = 1; i < kSlotCount; ++i) {
    if (t.slots[i].unit && t.slots[i].number == number) {
      ReleaseUnit(t.slots[i].unit);
      t.slots[i] = {kDefaultUnit, nullptr};
      ++t.slotChanges;
      if (Current().unit == u) Current().unit = nullptr;
      break;
    }
  }
}

// The exit handler (ExitRun has marked the exit as under way): closes every
// connected unit in slot order, then the console output unit. A failure is
// reported and ends the closing at once; the units not yet closed stay as
// they are.
void CloseAllUnits() {
  Current().kind = frame::StatementKind::kClose;
  try {
    Units& t = Table();
    for (int i = 1; i < kSlotCount; ++i)
      if (t.slots[i].unit) CloseUnit(t.slots[i].number);
    CloseUnit(kDefaultUnit);
  } catch (const RunErrorRaised& raised) {
    const Statement& s = Current();
    frame::ReportRunError(raised.number, s.kind, s.failureName, s.failureNameLength);
  }
}

}  // namespace recio
