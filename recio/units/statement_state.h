// The state of the statement under way, and the raise that abandons it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"

namespace recio {

struct Unit;

// The state of the statement under way (one at a time). The kind and the
// failure name keep their values after the statement ends, until the next
// statement sets them; a failure report prints them.
struct Statement {
  Unit* unit = nullptr;       // the current unit, which a failure report names; null for none
  frame::StatementKind kind = frame::StatementKind::kNone;
  bool hasEndOfFileBranch = false;
  int64_t placed = 0;         // characters placed in the output record so far
  int64_t pendingBlanks = 0;  // blanks owed ahead of the next characters
  size_t failureNameLength = 0;
  char failureName[frame::kFailureNameCapacity + 1] = {};  // printed inside the report's parentheses
};
inline Statement& Current() {
  extern Statement g_statement;
  return g_statement;
}
// The failure name: at most frame::kFailureNameCapacity characters of `name`.
void SetFailureName(const char* name, size_t length);

// Thrown by RaiseRunError to the entry of the statement under way.
struct RunErrorRaised {
  int number;
  bool endOfFile;
};
// Marks the current unit with the failure, then abandons the statement.
[[noreturn]] void RaiseRunError(int number, bool endOfFile = false);
// At a statement's entry: the end-of-file branch takes an end of file (-1);
// anything else is reported and ends the run.
int32_t ConcludeRaise(const RunErrorRaised& raised);

// Runs a statement body; returns 0, or -1 for an end of file taken by the
// statement's end-of-file branch. Other failures end the run.
template <class Body>
[[gnu::always_inline]] inline int32_t RunStatement(Body&& body) {
  try {
    body();
    return 0;
  } catch (const RunErrorRaised& raised) {
    return ConcludeRaise(raised);
  }
}

// Every statement starts here: its kind, no unit current yet, and whether it
// has an end-of-file branch.
void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch);
// The same for a statement whose unit is selected (or made current) next,
// before anything can fail: the selection sets the current unit, and clears
// it first where it may fail.
inline void BeginUnitStatement(frame::StatementKind kind, bool hasEndOfFileBranch) {
  Statement& s = Current();
  s.kind = kind;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
}

}  // namespace recio
