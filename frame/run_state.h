// Private to frame/: the run state behind the setters of frame.h.
#pragma once

#include <cstddef>

#include "frame/frame.h"

namespace frame {

struct RunState {
  StatementKind kind = StatementKind::kNone;
  char failureName[kFailureNameCapacity + 1] = {};  // printed inside the report's parentheses
  size_t failureNameLength = 0;
  bool exitInProgress = false;      // set when the exit handlers start; never cleared
  bool reportedDuringExit = false;  // a failure was reported while the handlers ran
};
// The one run state of the process (run_state.cpp).
RunState& Run();

}  // namespace frame
