// Run: the state of the run's end.
#include "frame/run_state.h"

namespace frame {

RunState& Run() {
  static RunState run;
  return run;
}

}  // namespace frame
