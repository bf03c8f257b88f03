/*
 * Holds the one run state in a function-local static, built on first use, and cuts failure names
 * to 260 bytes so the closing null fits.
 */
#include <cstring>

#include "frame/run_state.h"

namespace frame {

RunState& Run() {
  static RunState run;
  return run;
}

void SetStatementKind(StatementKind kind) { Run().kind = kind; }

StatementKind CurrentStatementKind() { return Run().kind; }

void SetFailureName(const char* name, size_t length) {
  RunState& run = Run();
  if (length > kFailureNameCapacity) length = kFailureNameCapacity;
  std::memcpy(run.failureName, name, length);
  run.failureName[length] = '\0';
  run.failureNameLength = length;
}

}  // namespace frame
