// The file services of the platform interface, run against each backend: one
// suite, whose tables carry the rows where the two systems name files or
// answer with codes of their own.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wine.h"

#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using plat::Access;
using plat::Disposition;

#ifdef _WIN32
constexpr bool kPosix = false;
// What SetFilePointer answers for a position before the start of the file.
constexpr uint32_t kNegativeSeek = ERROR_NEGATIVE_SEEK;
// A file as the program names it: the system's own name.
std::string ProgramName(const std::string& path) { return path; }
#else
constexpr bool kPosix = true;
constexpr uint32_t kNegativeSeek = plat::err::kInvalidParameter;
// A file as the program names it: "C:\tmp\..." for a POSIX path.
std::string ProgramName(const std::string& path) {
  std::string name = "C:" + path;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}
#endif

// The two ends of a new anonymous pipe of the system, closed through the
// layer at the end of the scope.
struct Pipe {
  Pipe() {
#ifdef _WIN32
    HANDLE r, w;
    if (CreatePipe(&r, &w, nullptr, 0)) read = plat::detail::FromNative(r), write = plat::detail::FromNative(w);
#else
    int fds[2];
    if (pipe(fds) == 0) read = fds[0], write = fds[1];
#endif
  }
  ~Pipe() {
    for (plat::Handle h : {read, write})
      if (h != plat::kInvalidHandle) plat::CloseFile(h);
  }
  void CloseWriteEnd() {
    plat::CloseFile(write);
    write = plat::kInvalidHandle;
  }
  plat::Handle read = plat::kInvalidHandle, write = plat::kInvalidHandle;
};

class FileIoTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteWholeFile(Path("existing"), "abc");
    std::error_code ec;
    ASSERT_TRUE(fs::create_directory(Path("dir"), ec)) << ec.message();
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

// ---- Opening ------------------------------------------------------------------------

TEST_F(FileIoTest, OpensOrFailsWithTheSystemsCode) {
  struct Case {
    std::string name;
    Access access;
    Disposition disposition;
    uint32_t code;  // 0: opens
  };
  const std::vector<Case> cases = {
      {Path("existing"), Access::kRead, Disposition::kOpenExisting, 0},
      {Path("new"), Access::kWrite, Disposition::kCreateNew, 0},
      {Path("missing"), Access::kRead, Disposition::kOpenExisting, plat::err::kFileNotFound},
      {Path("existing"), Access::kWrite, Disposition::kCreateNew, plat::err::kFileExists},
      {Path("dir"), Access::kRead, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kReadWrite, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {"", Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
#ifdef _WIN32
      {Path("EXISTING"), Access::kReadWrite, Disposition::kOpenExisting, 0},
      {Path("nodir\\x"), Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
#else
      {ProgramName(Path("existing")), Access::kReadWrite, Disposition::kOpenExisting, 0},
      // A missing directory is ENOENT, a file taken for one ENOTDIR.
      {Path("nodir/x"), Access::kRead, Disposition::kOpenExisting, plat::err::kFileNotFound},
      {Path("existing/x"), Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
      {Path("dir"), Access::kWrite, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kRead, Disposition::kCreateNew, plat::err::kFileExists},
      {"D:\\x", Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
      {"\\\\host\\share\\x", Access::kRead, Disposition::kOpenExisting, plat::err::kBadNetPath},
#endif
  };
  for (const Case& c : cases) {
    plat::SetLastError(0);
    plat::Handle h = plat::OpenFile(c.name.c_str(), c.access, c.disposition);
    if (c.code == 0) {
      EXPECT_NE(h, plat::kInvalidHandle) << c.name << " failed with " << plat::LastError();
      EXPECT_TRUE(plat::CloseFile(h));
    } else {
      EXPECT_EQ(h, plat::kInvalidHandle) << c.name;
      EXPECT_EQ(plat::LastError(), c.code) << c.name;
    }
  }
}

// ---- File types ------------------------------------------------------------------------

TEST_F(FileIoTest, FileTypeOfEveryKindOfHandle) {
  Pipe pipe;
  ASSERT_NE(pipe.read, plat::kInvalidHandle);
  plat::Handle file = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  plat::Handle null = plat::OpenFile("NUL", Access::kReadWrite, Disposition::kOpenExisting);
  ASSERT_NE(null, plat::kInvalidHandle) << plat::LastError();
  struct Case {
    const char* what;
    plat::Handle h;
    plat::FileType type;
  };
  std::vector<Case> cases = {
      {"disk file", file, plat::FileType::kDisk},
      {"pipe read end", pipe.read, plat::FileType::kPipe},
      {"pipe write end", pipe.write, plat::FileType::kPipe},
      {"NUL", null, plat::FileType::kChar},
  };
#ifndef _WIN32
  int sockets[2], master, slave;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  cases.push_back({"socket", sockets[0], plat::FileType::kPipe});
  cases.push_back({"terminal", slave, plat::FileType::kChar});
  cases.push_back({"terminal master", master, plat::FileType::kChar});
#endif
  for (const Case& c : cases) EXPECT_EQ(plat::GetFileType(c.h), c.type) << c.what;
#ifndef _WIN32
  for (int fd : {sockets[0], sockets[1], master, slave}) close(fd);
#endif
  plat::CloseFile(null);
  plat::CloseFile(file);

  // No open handle: a closed descriptor on POSIX; on Win32 the null handle
  // of a standard handle that the process was started without.
  const plat::Handle none = kPosix ? file : 0;
  plat::SetLastError(0);
  EXPECT_EQ(plat::GetFileType(none), plat::FileType::kUnknown);
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
}

// ---- Pipes ----------------------------------------------------------------------------

TEST(PipeTest, WriterGoneIsTheEndOfTheData) {
  Pipe pipe;
  ASSERT_NE(pipe.read, plat::kInvalidHandle);
  uint32_t n = 0;
  ASSERT_TRUE(plat::WriteFile(pipe.write, "ab", 2, &n));
  pipe.CloseWriteEnd();
  char buffer[8];
  ASSERT_TRUE(plat::ReadFile(pipe.read, buffer, sizeof buffer, &n));
  EXPECT_EQ(std::string(buffer, n), "ab");
  n = 99;
  const bool ok = plat::ReadFile(pipe.read, buffer, sizeof buffer, &n);
  // POSIX and Wine read 0 bytes; Windows fails the read with ERROR_BROKEN_PIPE.
  EXPECT_TRUE(ok ? n == 0 : !kPosix && plat::LastError() == plat::err::kBrokenPipe) << ok << " " << plat::LastError();
}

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

// Handles the layer did not open (the standard handles, here a pipe's) are
// held to the access the system has for them.
TEST(PipeTest, EndsRefuseTheWrongDirectionWithAccessDenied) {
  Pipe pipe;
  ASSERT_NE(pipe.read, plat::kInvalidHandle);
  char c;
  uint32_t n = 0;
  EXPECT_FALSE(plat::WriteFile(pipe.read, "x", 1, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
  EXPECT_FALSE(plat::ReadFile(pipe.write, &c, 1, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
}

// ---- Pointer and length, continued ----------------------------------------------------------

TEST_F(FileIoTest, PointerBeforeTheStartFailsAndLeavesThePosition) {
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  int64_t at = 0;
  ASSERT_TRUE(plat::SetFilePointer(h, 2, plat::Whence::kBegin, &at));
  at = 77;
  EXPECT_FALSE(plat::SetFilePointer(h, -1, plat::Whence::kBegin, &at));
  EXPECT_EQ(plat::LastError(), kNegativeSeek);
  EXPECT_EQ(at, 77) << "a failed call leaves the caller's position alone";
  ASSERT_TRUE(plat::SetFilePointer(h, 0, plat::Whence::kCurrent, &at));
  EXPECT_EQ(at, 2);
  plat::CloseFile(h);
}

// ---- Attributes and identity -------------------------------------------------------------

TEST_F(FileIoTest, AttributesOfFilesDirectoriesAndMissingNames) {
  enum Kind { kFile, kDirectory, kNone };
  struct Case {
    std::string name;
    Kind kind;
    uint32_t code;  // LastError after the call: 0, as it was, on success
  };
  std::vector<Case> cases = {
      {Path("existing"), kFile, 0},
      {Path("dir"), kDirectory, 0},
      {Path("missing"), kNone, plat::err::kFileNotFound},
  };
#ifndef _WIN32
  // Links are followed.
  ASSERT_EQ(symlink(Path("dir").c_str(), Path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink(Path("loop").c_str(), Path("loop").c_str()), 0);
  const Case posix[] = {
      {ProgramName(Path("existing")), kFile, 0},
      {Path("to-dir"), kDirectory, 0},
      {"NUL", kFile, 0},
      {Path("dangling"), kNone, plat::err::kFileNotFound},
      {Path("loop"), kNone, plat::err::kCantResolveFilename},
      {Path("existing/x"), kNone, plat::err::kPathNotFound},
      {"E:\\x", kNone, plat::err::kPathNotFound},
  };
  cases.insert(cases.end(), std::begin(posix), std::end(posix));
#endif
  for (const Case& c : cases) {
    plat::SetLastError(0);
    const uint32_t attributes = plat::GetFileAttributes(c.name.c_str());
    EXPECT_EQ(plat::LastError(), c.code) << c.name;
    if (c.kind == kNone) {
      EXPECT_EQ(attributes, plat::kInvalidAttributes) << c.name;
      continue;
    }
    ASSERT_NE(attributes, plat::kInvalidAttributes) << c.name;
    EXPECT_EQ((attributes & plat::kAttributeDirectory) != 0, c.kind == kDirectory) << c.name;
    // POSIX gives exactly one of the two bits.
    if (kPosix) {
      EXPECT_EQ(attributes, c.kind == kDirectory ? plat::kAttributeDirectory : plat::kAttributeNormal) << c.name;
    }
  }
}

TEST_F(FileIoTest, IdentityTellsFilesApartAndMatchesNamesToHandles) {
  std::error_code ec;
  fs::create_hard_link(Path("existing"), Path("hard"), ec);
  ASSERT_FALSE(ec) << ec.message();
  WriteWholeFile(Path("other"), "x");
  plat::FileIdentity a{}, b{}, c{}, d{}, dir{};
  ASSERT_TRUE(plat::IdentityOfName(Path("existing").c_str(), &a));
  ASSERT_TRUE(plat::IdentityOfName(ProgramName(Path("hard")).c_str(), &b));
  ASSERT_TRUE(plat::IdentityOfName(Path("other").c_str(), &c));
  ASSERT_TRUE(plat::IdentityOfName(Path("dir").c_str(), &dir));
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_TRUE(plat::IdentityOfHandle(h, &d));
  plat::CloseFile(h);

  EXPECT_TRUE(plat::SameFile(a, b));
  EXPECT_TRUE(plat::SameFile(a, d));
  EXPECT_FALSE(plat::SameFile(a, c));
  EXPECT_TRUE(a.regular);
  EXPECT_FALSE(dir.regular);
#ifndef _WIN32
  // A device has an identity of its own on POSIX (on Win32 none; see the
  // backend's own tests).
  plat::FileIdentity null{};
  ASSERT_TRUE(plat::IdentityOfName("NUL", &null));
  EXPECT_FALSE(null.regular);
#endif
  EXPECT_FALSE(plat::IdentityOfName(Path("missing").c_str(), &a));
  EXPECT_EQ(plat::LastError(), plat::err::kFileNotFound);
}

}  // namespace
