// BeginStatement: the statement state at the start of every statement.
#include "recio/units/statement_state.h"

namespace recio {

void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch) {
  frame::SetStatementKind(kind);
  Statement& s = Current();
  s.unit = nullptr;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
}

}  // namespace recio
