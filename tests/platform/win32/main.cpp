// The Win32 backend's tests: some run a piece in a process of their own
// (tests/support/child_run.h), which the test program must prepare first.
#include <gtest/gtest.h>

#include "tests/support/child_run.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  child_run::PrepareProcess();
  return RUN_ALL_TESTS();
}
