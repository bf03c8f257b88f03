#include <cstring>

#include "frame/frame.h"

namespace frame {

RunState g_run;

void SetFailureName(const char* name, size_t length) {
  RunState& run = Run();
  if (length > kFailureNameCapacity) length = kFailureNameCapacity;
  std::memcpy(run.failureName, name, length);
  run.failureName[length] = '\0';
  run.failureNameLength = length;
}

}  // namespace frame
