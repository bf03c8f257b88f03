// Private to frame/: the state of the run's end.
#pragma once

#include <cstddef>

#include "frame/frame.h"

namespace frame {

struct RunState {
  bool exitInProgress = false;      // set when the exit handlers start; never cleared
  bool reportedDuringExit = false;  // a failure was reported while the handlers ran
};
// The one run state of the process (run_state.cpp).
RunState& Run();

}  // namespace frame
