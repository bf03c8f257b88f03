// The fault seam armed and traced from the environment at the start of a
// POSIX process (the rules themselves: fault_seam_test.cpp, one folder up).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

class SeamFromEnvironmentTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    file_ = plat::OpenFile(Path("f").c_str(), plat::Access::kReadWrite, plat::Disposition::kCreateNew);
    ASSERT_GE(file_, 0);
  }
  void TearDown() override {
    plat::CloseFile(file_);
    ScratchDirTest::TearDown();
  }
  plat::Handle file_ = -1;
};

// InitProcess arms FIXER_FAULTS and traces to FIXER_TRACE. It runs in a child
// process, because the trace file stays open for the rest of the process.
TEST_F(SeamFromEnvironmentTest, InitProcessArmsFaultsAndTracesReadsAndWrites) {
  const std::string trace = Path("trace");
  EXPECT_EXIT(
      {
        plat::seam::Reset();
        setenv("FIXER_FAULTS", ("write@" + std::to_string(file_) + ":2:112").c_str(), 1);
        setenv("FIXER_TRACE", trace.c_str(), 1);
        plat::InitProcess(0, nullptr);
        int probe = open("/dev/null", O_RDONLY);  // the trace took no low descriptor
        uint32_t n = 0;
        char buffer[16];
        plat::WriteFile(file_, "hello", 5, &n);
        bool failed = !plat::WriteFile(file_, "xyz", 3, &n) && plat::LastError() == 112;
        plat::SetFilePointer(file_, 0, plat::Whence::kBegin, nullptr);
        plat::ReadFile(file_, buffer, sizeof buffer, &n);
        plat::ReadFile(file_, buffer, 4, &n);
        plat::ReadFile(-5, buffer, 4, &n);
        const std::string h = std::to_string(file_);
        const std::string expected = "write " + h + " 5 5\nwrite " + h + " 3 -1\nread " + h + " 16 5\nread " + h +
                                     " 4 0\nread -5 4 -1\n";
        char text[512];
        int fd = open(trace.c_str(), O_RDONLY);
        ssize_t got = read(fd, text, sizeof text);
        std::string actual(text, got > 0 ? static_cast<size_t>(got) : 0);
        if (!failed) (void)!write(2, "write 2 did not fail\n", 21);
        if (actual != expected) (void)!write(2, actual.data(), actual.size());
        if (probe > 10) (void)!write(2, "trace took a low descriptor\n", 28);
        _exit(failed && actual == expected && probe <= 10 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
