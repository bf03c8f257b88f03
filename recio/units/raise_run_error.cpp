// RaiseRunError: a failure of the layer raised, with the unit's name for the report.
#include "recio/units/unit.h"

namespace recio {

namespace {

bool HasNamePart(frame::StatementKind kind) { return kind != frame::StatementKind::kNone; }

}  // namespace

void RaiseRunError(int number, bool endOfFile) {
  const frame::StatementKind kind = Current().kind;
  Unit* u = Current().unit;
  if (HasNamePart(kind) && u) {
    // An open keeps the failure name already set; any other statement reports the current unit's
    // own name.
    if (kind != frame::StatementKind::kOpen) {
      size_t n = 0;
      while (u->name[n]) ++n;
      SetFailureName(u->name, n);
    }
    if (u->kind == kConsole) {
      // One unit serves both directions here, so its buffer is emptied for input and output alike.
      if (SharedConsole()) {
        u->next = 0;
        u->last = -1;
      }
      u->flags &= ~(flag::kDataPending | flag::kEndOfFile);
    }
    // The number stays even when an end-of-file branch takes the raise; the unit's next selection
    // clears it.
    u->lastFailure = number;
  }
  frame::MakeRoomForRaise();
  throw RunErrorRaised{number, endOfFile};
}

int32_t ConcludeRaise(const RunErrorRaised& raised) {
  const Statement& s = Current();
  if (raised.endOfFile && s.hasEndOfFileBranch) return -1;
  frame::ReportRunError(raised.number, s.kind, s.failureName, s.failureNameLength);
  frame::ExitRun(1);
}

}  // namespace recio
