// BeginStatement and SetFailureName: the statement state.
#include <cstring>

#include "recio/units/statement_state.h"

namespace recio {

void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch) {
  Statement& s = Current();
  s.kind = kind;
  // Without this, a failure before the selection would mark the previous statement's unit and
  // report its name.
  s.unit = nullptr;
  s.hasEndOfFileBranch = hasEndOfFileBranch;
}

void SetFailureName(const char* name, size_t length) {
  Statement& s = Current();
  // The array has one byte beyond the capacity, for the NUL.
  if (length > frame::kFailureNameCapacity) length = frame::kFailureNameCapacity;
  std::memcpy(s.failureName, name, length);
  s.failureName[length] = '\0';
  s.failureNameLength = length;
}

}  // namespace recio
