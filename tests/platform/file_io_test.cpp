// Reading, writing, the pointer and the length of an opened file through the
// platform interface, the same on either backend.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wine.h"

namespace {

namespace fs = std::filesystem;
using plat::Access;
using plat::Disposition;

// Every test finds a three-byte file "existing" already in place, so a length of 3 afterwards
// means that nothing was changed.
class FileIoTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteWholeFile(Path("existing"), "abc");
  }

  // Returns void because the ASSERT_ macros return from the function they stand in; a failure here
  // ends the helper but not its caller.
  static void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    ASSERT_TRUE(f.good()) << path;
  }

  // The error_code overload reports a failure without throwing, and -1 cannot be mistaken for a
  // real length.
  static int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
  }
};

TEST_F(FileIoTest, OperationsOutsideTheOpenedAccessAreDenied) {
  struct Case {
    Access access;
    bool read, write, setLength;  // which of them succeed
  };
  const Case cases[] = {
      {Access::kRead, true, false, false},
      {Access::kWrite, false, true, true},
      {Access::kReadWrite, true, true, true},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because the kWrite case leaves the file cut to one byte.
    WriteWholeFile(Path("existing"), "abc");
    plat::Handle h = plat::OpenFile(Path("existing").c_str(), c.access, Disposition::kOpenExisting);
    ASSERT_NE(h, plat::kInvalidHandle);
    char buffer[8];
    // 99 is a marker: a 0 in `written` after a refused write was put there by the call.
    uint32_t got = 99, written = 99;
    plat::SetLastError(0);
    EXPECT_EQ(plat::ReadFile(h, buffer, sizeof buffer, &got), c.read);
    if (!c.read) {
      EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
    }
    plat::SetLastError(0);
    EXPECT_EQ(plat::WriteFile(h, "xy", 2, &written), c.write);
    if (!c.write) {
      EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
      EXPECT_EQ(written, 0u);
    }
    // The move must succeed under every access. With the pointer at 1, a permitted cut leaves one
    // byte: under kReadWrite the read takes "abc", the write extends the file to five bytes, and
    // the cut brings it to 1. Under kRead it stays at 3.
    int64_t at = 0;
    ASSERT_TRUE(plat::SetFilePointer(h, 1, plat::Whence::kBegin, &at));
    plat::SetLastError(0);
    EXPECT_EQ(plat::SetEndOfFile(h), c.setLength);
    if (!c.setLength) {
      // Wine answers ERROR_INVALID_PARAMETER for a handle without write access.
      EXPECT_EQ(plat::LastError(), test_system::UnderWine() ? plat::err::kInvalidParameter : plat::err::kAccessDenied);
    }
    plat::CloseFile(h);
    EXPECT_EQ(SizeOf(Path("existing")), c.setLength ? 1 : 3);
  }
}

TEST_F(FileIoTest, ReadsUpToTheCountThenReportsEndOfDataAsZeroBytes) {
  WriteWholeFile(Path("existing"), "hello");
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  char buffer[8] = {};
  uint32_t got = 0;
  ASSERT_TRUE(plat::ReadFile(h, buffer, 3, &got));
  EXPECT_EQ(std::string(buffer, got), "hel");
  ASSERT_TRUE(plat::ReadFile(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "lo");
  // Reset so that the 0 expected at the end of the data comes from this call.
  got = 99;
  EXPECT_TRUE(plat::ReadFile(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  plat::CloseFile(h);
}

TEST_F(FileIoTest, PointerAndLengthBeyondFourGiB) {
  plat::Handle h = plat::OpenFile(Path("big").c_str(), Access::kReadWrite, Disposition::kCreateNew);
  ASSERT_NE(h, plat::kInvalidHandle);
  // The low 32 bits alone are 1 GiB + 12345, so a position or length cut to 32 bits would show in
  // the checks below.
  const int64_t beyond = (int64_t{5} << 30) + 12345;
  int64_t at = 0;
  ASSERT_TRUE(plat::SetFilePointer(h, beyond, plat::Whence::kBegin, &at));
  EXPECT_EQ(at, beyond);
  if (!plat::SetEndOfFile(h)) {
    // Read before CloseFile, which may set a code of its own.
    uint32_t code = plat::LastError();
    plat::CloseFile(h);
    GTEST_SKIP() << "the file system refuses a file of 5 GiB (code " << code << ")";
  }
  EXPECT_EQ(SizeOf(Path("big")), beyond);
  uint32_t written = 0;
  // Setting the end left the pointer at `beyond`, so these four bytes extend the file to `beyond`
  // + 4.
  ASSERT_TRUE(plat::WriteFile(h, "tail", 4, &written));
  ASSERT_TRUE(plat::SetFilePointer(h, 0, plat::Whence::kEnd, &at));
  EXPECT_EQ(at, beyond + 4);
  ASSERT_TRUE(plat::SetFilePointer(h, -4, plat::Whence::kCurrent, &at));
  EXPECT_EQ(at, beyond);
  char buffer[8];
  uint32_t got = 0;
  ASSERT_TRUE(plat::ReadFile(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "tail");

  // Cutting back at a position past 4 GiB keeps the high part of the length.
  ASSERT_TRUE(plat::SetFilePointer(h, beyond + 2, plat::Whence::kBegin, &at));
  // Drops the last two bytes of "tail".
  ASSERT_TRUE(plat::SetEndOfFile(h));
  EXPECT_EQ(SizeOf(Path("big")), beyond + 2);
  plat::CloseFile(h);
}

}  // namespace
