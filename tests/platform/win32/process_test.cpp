// The Win32 backend's process services through the platform interface.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "tests/support/child_run.h"

namespace {

TEST(Environment, SetReadAndDeleteWithTheCodesOfEachOutcome) {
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

TEST(Environment, TheStringsShowTheLatestChange) {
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
TEST(Names, CurrentDirectoryAndModuleNameFitOrFail) {
  using Service = uint32_t (*)(char*, uint32_t);
  const struct {
    const char* what;
    Service service;
  } services[] = {{"current directory", plat::GetCurrentDirectory}, {"module name", plat::GetModuleFileName}};
  for (const auto& s : services) {
    char out[MAX_PATH + 1];
    const uint32_t n = s.service(out, sizeof out);
    ASSERT_GT(n, 2u) << s.what;
    EXPECT_EQ(std::strlen(out), n) << s.what;
    EXPECT_EQ(out[1], ':') << s.what << ": " << out;
    EXPECT_EQ(s.service(out, n + 1), n) << s.what;
    plat::SetLastError(0);
    EXPECT_EQ(s.service(out, n), 0u) << s.what;
    EXPECT_EQ(plat::LastError(), plat::err::kInsufficientBuffer) << s.what;
  }
  char module[MAX_PATH + 1];
  const uint32_t n = plat::GetModuleFileName(module, sizeof module);
  EXPECT_STRCASEEQ(module + n - 4, ".exe");
}

TEST(Drives, TheCurrentDirectorysDriveIsListed) {
  char cwd[MAX_PATH + 1];
  ASSERT_GT(plat::GetCurrentDirectory(cwd, sizeof cwd), 2u);
  const char letter = plat::AsciiUpper(cwd[0]);
  ASSERT_TRUE(letter >= 'A' && letter <= 'Z') << cwd;
  EXPECT_TRUE(plat::GetLogicalDrives() & (1u << (letter - 'A'))) << cwd;
}

// A standard handle that is no handle at all (a parent can pass any value)
// is the invalid handle from the start: the file that the system later hands
// the same value to receives nothing that is written to standard output.
TEST(StandardHandles, AValueThatIsNoHandleBecomesTheInvalidHandle) {
  child_run::End end = child_run::RunInChild([] {
    HANDLE freed = CreateFileA("probe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    CloseHandle(freed);
    DeleteFileA("probe");
    SetStdHandle(STD_OUTPUT_HANDLE, freed);
    plat::InitProcess(0, nullptr);
    plat::Handle file = plat::OpenFile("new.txt", plat::Access::kWrite, plat::Disposition::kCreateNew);
    if (file != reinterpret_cast<plat::Handle>(freed)) ExitProcess(3);
    uint32_t written = 0;
    const bool wrote = plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kOutput), "prompt", 6, &written);
    const uint32_t code = plat::LastError();
    plat::CloseFile(file);
    ExitProcess(wrote ? 1 : code == plat::err::kInvalidHandle ? 0 : 2);
  });
  if (end.status == 3) GTEST_SKIP() << "the system did not hand the freed value to the next file";
  EXPECT_EQ(end.status, 0) << "1: written through the stale value; 2: another failure";
  EXPECT_EQ(end.files["new.txt"], "");
}

// A null standard handle stays null, a real one stays as it is.
TEST(StandardHandles, NullAndRealHandlesAreKept) {
  child_run::End end = child_run::RunInChild([] {
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    plat::InitProcess(0, nullptr);
    const bool kept = plat::GetStdHandle(plat::StdHandle::kInput) == 0 &&
                      plat::GetStdHandle(plat::StdHandle::kError) == reinterpret_cast<plat::Handle>(err);
    ExitProcess(kept ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0);
}

}  // namespace
