// The process services of the platform interface, run against each backend:
// the table of environment variables, and the names that a caller gets into
// a buffer of its own. Where the backends differ (POSIX knows only drive C:,
// and names its program by its POSIX path) the backend's own tests say more.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

class ProcessTest : public ::testing::Test {
 protected:
  // The POSIX backend makes its table of the environment when the process
  // starts; the Win32 system has one from the start.
  void SetUp() override {
    if (kPosix) plat::InitProcess(0, nullptr);
  }
};

using Environment = ProcessTest;

TEST_F(Environment, SetReadAndDeleteWithTheCodesOfEachOutcome) {
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_VALUE", "some value"));
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_EMPTY", ""));
  char out[32];
  struct Case {
    const char* name;
    uint32_t cap;
    uint32_t length;
    uint32_t code;  // LastError after the call; 77 is the value it had before
  };
  const Case cases[] = {
      {"PLAT_TEST_VALUE", sizeof out, 10, 77},
      {"plat_test_value", sizeof out, 10, 77},
      {"PLAT_TEST_VALUE", 11, 10, 77},
      {"PLAT_TEST_VALUE", 10, 0, plat::err::kInsufficientBuffer},
      {"PLAT_TEST_EMPTY", sizeof out, 0, 77},
      {"PLAT_TEST_ABSENT", sizeof out, 0, plat::err::kEnvVarNotFound},
  };
  for (const Case& c : cases) {
    plat::SetLastError(77);
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(plat::GetEnvironmentVariable(c.name, out, c.cap), c.length) << c.name << " in " << c.cap;
    EXPECT_EQ(plat::LastError(), c.code) << c.name << " in " << c.cap;
    if (c.code == 77) {
      EXPECT_EQ(std::strlen(out), c.length) << c.name;
    }
  }
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_VALUE", nullptr));
  EXPECT_EQ(plat::GetEnvironmentVariable("PLAT_TEST_VALUE", out, sizeof out), 0u);
  EXPECT_EQ(plat::LastError(), plat::err::kEnvVarNotFound);
  plat::SetEnvironmentVariable("PLAT_TEST_EMPTY", nullptr);
}

TEST_F(Environment, TheStringsShowTheLatestChange) {
  auto holds = [](const char* entry) {
    for (const char* p = plat::GetEnvironmentStrings(); *p; p += std::strlen(p) + 1)
      if (std::strcmp(p, entry) == 0) return true;
    return false;
  };
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_BLOCK", "1"));
  EXPECT_TRUE(holds("PLAT_TEST_BLOCK=1"));
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_BLOCK", "2"));
  EXPECT_TRUE(holds("PLAT_TEST_BLOCK=2"));
  EXPECT_FALSE(holds("PLAT_TEST_BLOCK=1"));
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_BLOCK", nullptr));
  EXPECT_FALSE(holds("PLAT_TEST_BLOCK=2"));
}

// Both give the length without the NUL, or 0 with 122 when the buffer cannot
// hold the text and its NUL.
TEST_F(ProcessTest, CurrentDirectoryAndModuleNameFitOrFail) {
  using Service = uint32_t (*)(char*, uint32_t);
  const struct {
    const char* what;
    Service service;
    bool drive;  // the name starts with a drive
  } services[] = {
      {"current directory", plat::GetCurrentDirectory, true},
      {"module name", plat::GetModuleFileName, !kPosix},
  };
  for (const auto& s : services) {
    char out[4096];
    const uint32_t n = s.service(out, sizeof out);
    ASSERT_GT(n, 2u) << s.what;
    EXPECT_EQ(std::strlen(out), n) << s.what;
    if (s.drive) {
      EXPECT_EQ(out[1], ':') << s.what << ": " << out;
    }
    EXPECT_EQ(s.service(out, n + 1), n) << s.what;
    plat::SetLastError(0);
    EXPECT_EQ(s.service(out, n), 0u) << s.what;
    EXPECT_EQ(plat::LastError(), plat::err::kInsufficientBuffer) << s.what;
  }
  if (!kPosix) {
    char module[4096];
    const uint32_t n = plat::GetModuleFileName(module, sizeof module);
    ASSERT_GT(n, 4u);
    EXPECT_STRCASEEQ(module + n - 4, ".exe") << module;
  }
}

TEST_F(ProcessTest, TheCurrentDirectorysDriveIsListed) {
  char cwd[4096];
  ASSERT_GT(plat::GetCurrentDirectory(cwd, sizeof cwd), 2u);
  const char letter = plat::AsciiUpper(cwd[0]);
  ASSERT_TRUE(letter >= 'A' && letter <= 'Z') << cwd;
  EXPECT_TRUE(plat::GetLogicalDrives() & (1u << (letter - 'A'))) << cwd;
}

}  // namespace
