// BeginStatement: the statement state at the start of every statement.
#include "recio/units/unit.h"

namespace recio {

void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch) {
  frame::SetStatementKind(kind);
  Statement& s = Current();
  s.current = nullptr;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
}

}  // namespace recio
