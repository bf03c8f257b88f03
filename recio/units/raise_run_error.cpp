// RaiseRunError: a failure of the layer raised, with the unit's name for the report.
#include "recio/units/unit.h"

namespace recio {

namespace {

bool HasNamePart(frame::StatementKind kind) { return kind != frame::StatementKind::kNone; }

}  // namespace

void RaiseRunError(int number, bool endOfFile) {
  const frame::StatementKind kind = frame::CurrentStatementKind();
  Unit* u = Current().unit;
  if (HasNamePart(kind) && u) {
    if (kind != frame::StatementKind::kOpen) {
      size_t n = 0;
      while (u->name[n]) ++n;
      frame::SetFailureName(u->name, n);
    }
    if (u->kind == kConsole) {
      if (SharedConsole()) {
        u->next = 0;
        u->last = -1;
      }
      u->flags &= ~(flag::kDataPending | flag::kEndOfFile);
    }
    u->lastFailure = number;
  }
  frame::MakeRoomForRaise();
  throw RunErrorRaised{number, endOfFile};
}

int32_t ConcludeRaise(const RunErrorRaised& raised) {
  if (raised.endOfFile && Current().hasEndOfFileBranch) return -1;
  frame::ReportRunError(raised.number);
  frame::ExitRun(1);
}

}  // namespace recio
