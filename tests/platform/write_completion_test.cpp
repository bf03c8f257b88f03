// The completion of partial writes, in front of either backend: the system
// write is replaced by one of the test's own through the table of OS calls.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/platform.h"

namespace {

// What the stand-in system write does at each call: take up to `take` bytes,
// or fail with `code` when `take` is negative.
struct WriteStep {
  int take;
  uint32_t code;
};
const WriteStep* g_steps = nullptr;
size_t g_stepCount = 0;
size_t g_step = 0;
std::string g_taken;

bool ScriptedWrite(plat::Handle, const void* data, uint32_t n, uint32_t* written) {
  *written = 0;
  const WriteStep step = g_step < g_stepCount ? g_steps[g_step] : WriteStep{static_cast<int>(n), 0};
  ++g_step;
  if (step.take < 0) {
    plat::SetLastError(step.code);
    return false;
  }
  *written = std::min(n, static_cast<uint32_t>(step.take));
  g_taken.append(static_cast<const char*>(data), *written);
  return true;
}

TEST(WriteCompletion, PartialWritesAreContinuedUntilAllOrAFailure) {
  struct Case {
    const char* what;
    std::vector<WriteStep> steps;
    bool ok;
    uint32_t written;
    uint32_t code;
    size_t systemWrites;
  };
  const Case cases[] = {
      {"all at once", {{10, 0}}, true, 10, 0, 1},
      {"three bytes a call", {{3, 0}, {3, 0}, {3, 0}, {3, 0}}, true, 10, 0, 4},
      {"failure after a part", {{4, 0}, {-1, plat::err::kDiskFull}}, false, 4, plat::err::kDiskFull, 2},
      {"failure at once", {{-1, plat::err::kBrokenPipe}}, false, 0, plat::err::kBrokenPipe, 1},
      // A write that takes nothing is the caller's to judge (as a lack of space).
      {"no progress", {{6, 0}, {0, 0}}, true, 6, 0, 2},
      {"nothing taken", {{0, 0}}, true, 0, 0, 1},
  };
  plat::os::Calls& calls = plat::seam::OsCalls();
  for (const Case& c : cases) {
    g_steps = c.steps.data();
    g_stepCount = c.steps.size();
    g_step = 0;
    g_taken.clear();
    calls.write = ScriptedWrite;
    plat::SetLastError(0);
    uint32_t written = 99;
    const bool ok = plat::WriteFile(7, "0123456789", 10, &written);
    calls.write = plat::os::kBackendCalls.write;
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(g_taken, std::string("0123456789", c.written)) << c.what << ": each part follows the last";
    EXPECT_EQ(g_step, c.systemWrites) << c.what;
    EXPECT_EQ(plat::LastError(), c.code) << c.what;
  }
}

}  // namespace
