/*
 * Drives the platform's file calls on the POSIX backend with real files, pipes, sockets, terminals
 * and devices, and checks both the result and the Win32 error code left behind. A handle here is a
 * plain file descriptor, so the tests pass descriptors from the kernel straight to the layer, and
 * use fcntl or close on handles that the layer opened. OpenFileTest supplies a scratch directory
 * holding a file and a subdirectory; tests on pipes and devices do without it. The last error has
 * to be read before another call can replace it.
 */
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

using plat::Access;
using plat::Disposition;

// Uses the system calls directly, so the set-up does not depend on the layer under test. A failed
// ASSERT_ returns from this helper only.
void WriteWholeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// Follows links, as stat does; -1 stands for a file that cannot be examined.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// "C:\tmp\..." for a POSIX path, the way the program names files.
std::string Win32Name(const std::string& path) {
  // Needs an absolute path: "/tmp/a" becomes "C:\tmp\a", while a relative one would come out as
  // "C:a", which has no root.
  std::string name = "C:" + path;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// ---- Opening --------------------------------------------------------------------

class OpenFileTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteWholeFile(Path("existing"), "abc");
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  }
};

TEST_F(OpenFileTest, OpensOrFailsWithTheWin32Code) {
  struct Case {
    std::string name;
    Access access;
    Disposition disposition;
    uint32_t code;  // 0: opens
  };
  // "nodir/x" lacks a directory and "existing/x" runs through a regular file; the kernel tells
  // these apart as ENOENT and ENOTDIR, hence the two codes. A directory is refused even for
  // reading, but under kCreateNew the fact that the name exists decides the code.
  const Case cases[] = {
      {Path("existing"), Access::kRead, Disposition::kOpenExisting, 0},
      {Win32Name(Path("existing")), Access::kReadWrite, Disposition::kOpenExisting, 0},
      {Path("new"), Access::kWrite, Disposition::kCreateNew, 0},
      {Path("missing"), Access::kRead, Disposition::kOpenExisting, plat::err::kFileNotFound},
      {Path("nodir/x"), Access::kRead, Disposition::kOpenExisting, plat::err::kFileNotFound},
      {Path("existing/x"), Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
      {Path("existing"), Access::kWrite, Disposition::kCreateNew, plat::err::kFileExists},
      {Path("dir"), Access::kRead, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kWrite, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kReadWrite, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kRead, Disposition::kCreateNew, plat::err::kFileExists},
      {"D:\\x", Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
      {"\\\\host\\share\\x", Access::kRead, Disposition::kOpenExisting, plat::err::kBadNetPath},
      {"", Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
  };
  for (const Case& c : cases) {
    // Cleared so that a code left by the previous case cannot satisfy this one.
    plat::SetLastError(0);
    plat::Handle h = plat::OpenFile(c.name.c_str(), c.access, c.disposition);
    if (c.code == 0) {
      EXPECT_GE(h, 0) << c.name << " failed with " << plat::LastError();
      EXPECT_TRUE(plat::CloseFile(h));
    } else {
      EXPECT_EQ(h, plat::kInvalidHandle) << c.name;
      EXPECT_EQ(plat::LastError(), c.code) << c.name;
    }
  }
}

TEST_F(OpenFileTest, CreateNewUsesMode0666UnderTheUmask) {
  // The umask belongs to the whole process, so it is put back right after the open, before an
  // assertion can leave the test. The mask takes group write and all rights of others from 0666,
  // which leaves 0640.
  mode_t old = umask(027);
  plat::Handle h = plat::OpenFile(Path("made").c_str(), Access::kWrite, Disposition::kCreateNew);
  umask(old);
  ASSERT_GE(h, 0);
  plat::CloseFile(h);
  struct stat st;
  ASSERT_EQ(stat(Path("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OpenFileTest, HandlesAreNotInheritedAcrossExec) {
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_GE(h, 0);
  // With the close-on-exec flag set, the kernel closes the descriptor when the process runs
  // another program.
  EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
  plat::CloseFile(h);
}

// ---- File types ------------------------------------------------------------------

TEST_F(OpenFileTest, FileTypeOfEveryKindOfDescriptor) {
  int pipeFds[2], sockets[2], master, slave;
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int regular = open(Path("existing").c_str(), O_RDONLY);
  // Opened through the layer, since "NUL" is a name that the layer maps and the kernel does not
  // know.
  int null = plat::OpenFile("NUL", Access::kReadWrite, Disposition::kOpenExisting);
  ASSERT_GE(null, 0);
  struct Case {
    const char* what;
    int fd;
    plat::FileType type;
  };
  const Case cases[] = {
      {"regular file", regular, plat::FileType::kDisk},
      {"pipe read end", pipeFds[0], plat::FileType::kPipe},
      {"pipe write end", pipeFds[1], plat::FileType::kPipe},
      {"socket", sockets[0], plat::FileType::kPipe},
      {"terminal", slave, plat::FileType::kChar},
      {"terminal master", master, plat::FileType::kChar},
      {"NUL", null, plat::FileType::kChar},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::GetFileType(c.fd), c.type) << c.what;
  // Closes `regular` too, which the check below relies on. Nothing is opened in between, so its
  // number still names no open descriptor.
  for (int fd : {pipeFds[0], pipeFds[1], sockets[0], sockets[1], master, slave, regular, null}) close(fd);

  plat::SetLastError(0);
  // kUnknown comes with an error code here, which marks it as a failure and not as one more kind
  // of file.
  EXPECT_EQ(plat::GetFileType(regular), plat::FileType::kUnknown);
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
}

// ---- Access that the handle was opened with ----------------------------------------

// Descriptors the layer did not open (the standard handles, here a pipe) are
// held to the mode the kernel has for them.
TEST(InheritedHandle, PipeEndsRefuseTheWrongDirectionWithAccessDenied) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char c;
  uint32_t n = 0;
  // The kernel answers EBADF for a write to a read end, which the errno table turns into code 6,
  // invalid handle. The layer therefore has to tell a wrong direction from a closed descriptor,
  // which the ClosedHandle test below covers.
  EXPECT_FALSE(plat::WriteFile(fds[0], "x", 1, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
  EXPECT_FALSE(plat::ReadFile(fds[1], &c, 1, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kAccessDenied);
  close(fds[0]);
  close(fds[1]);
}

// ---- Reading and writing -------------------------------------------------------------

TEST(ClosedHandle, EveryCallFailsWithInvalidHandle) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  // The number of a descriptor that is closed by now; no call below opens another one that could
  // take it over.
  const int h = fds[0];
  char c;
  uint32_t n = 0;
  int64_t at = 0;
  plat::FileIdentity id;
  EXPECT_FALSE(plat::ReadFile(h, &c, 1, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
  // Writing zero bytes must still look at the handle and not succeed early.
  EXPECT_FALSE(plat::WriteFile(h, "", 0, &n));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
  EXPECT_FALSE(plat::SetFilePointer(h, 0, plat::Whence::kCurrent, &at));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
  EXPECT_FALSE(plat::IdentityOfHandle(h, &id));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
  EXPECT_FALSE(plat::CloseFile(h));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
}

TEST(WriteFile, WritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // One MiB is more than a pipe holds by default on Linux, so the write can finish only while the
  // reader drains the other end. The thread therefore starts before WriteFile is called.
  std::string data(1 << 20, '\0');
  // Byte i is 7 * i modulo 256, so neighbouring bytes differ and a lost or repeated stretch shows,
  // unless its length is a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  uint32_t written = 0;
  EXPECT_TRUE(plat::WriteFile(fds[1], data.data(), static_cast<uint32_t>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  // The reader's loop ends when read returns 0, which happens only once the write end is closed.
  // Joining first would wait forever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both strings of a MiB.
  EXPECT_TRUE(received == data);
}

TEST(WriteFile, ClosedPipeIsBrokenPipeNotASignal) {
  plat::InitProcess(0, nullptr);  // ignores SIGPIPE
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, a write fails with EPIPE, provided that SIGPIPE is ignored; its default
  // action would end the test process.
  close(fds[0]);
  uint32_t written = 99;
  EXPECT_FALSE(plat::WriteFile(fds[1], "x", 1, &written));
  EXPECT_EQ(plat::LastError(), plat::err::kBrokenPipe);
  EXPECT_EQ(written, 0u);
  close(fds[1]);
}

TEST(WriteFile, FullDeviceIsDiskFull) {
  // A Linux device whose writes fail with ENOSPC.
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  uint32_t written = 99;
  EXPECT_FALSE(plat::WriteFile(fd, "abc", 3, &written));
  EXPECT_EQ(plat::LastError(), plat::err::kDiskFull);
  EXPECT_EQ(written, 0u);
  close(fd);
}

// The file size limit cuts the first write(2) short and fails the next one:
// the call goes on after the short write and reports what got through.
TEST_F(OpenFileTest, ShortWriteThenFailureReportsTheBytesWritten) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // write(2) fail with EFBIG.
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so that an unprivileged process can
  // raise the soft one again.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  plat::Handle h = plat::OpenFile(Path("limited").c_str(), Access::kWrite, Disposition::kCreateNew);
  const std::string data(3000, 'z');
  uint32_t written = 0;
  // Of the 3000 bytes the first write(2) gets 1000 through; the next, at offset 1000, fails. The
  // call as a whole returns false but still reports the 1000.
  bool ok = plat::WriteFile(h, data.data(), 3000, &written);
  // Saved before the clean-up calls. The checks wait until the limit is lifted, since it would
  // also apply to test output that goes to a file.
  uint32_t code = plat::LastError();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  plat::CloseFile(h);

  EXPECT_FALSE(ok);
  EXPECT_EQ(code, plat::err::kDiskFull);
  EXPECT_EQ(written, 1000u);
  EXPECT_EQ(SizeOf(Path("limited")), 1000);
}

// ---- Pointer and length ----------------------------------------------------------------

TEST_F(OpenFileTest, PointerBeforeTheStartIsInvalidParameter) {
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  // 77 is a marker: a refused move must leave the output as it was.
  int64_t at = 77;
  EXPECT_FALSE(plat::SetFilePointer(h, -1, plat::Whence::kBegin, &at));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidParameter);
  EXPECT_EQ(at, 77);
  plat::CloseFile(h);
}

// ---- Attributes and identity --------------------------------------------------------------

TEST_F(OpenFileTest, AttributesFollowLinks) {
  ASSERT_EQ(symlink(Path("dir").c_str(), Path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  // A link to itself can never be resolved, so following it gives ELOOP, which the errno table
  // maps to 1921.
  ASSERT_EQ(symlink(Path("loop").c_str(), Path("loop").c_str()), 0);
  struct Case {
    std::string name;
    uint32_t attributes;
    uint32_t code;
  };
  const Case cases[] = {
      {Path("existing"), plat::kAttributeNormal, 0},
      {Win32Name(Path("existing")), plat::kAttributeNormal, 0},
      {Path("dir"), plat::kAttributeDirectory, 0},
      {Path("to-dir"), plat::kAttributeDirectory, 0},
      {"NUL", plat::kAttributeNormal, 0},
      {Path("missing"), plat::kInvalidAttributes, plat::err::kFileNotFound},
      {Path("dangling"), plat::kInvalidAttributes, plat::err::kFileNotFound},
      {Path("loop"), plat::kInvalidAttributes, plat::err::kCantResolveFilename},
      {Path("existing/x"), plat::kInvalidAttributes, plat::err::kPathNotFound},
      {"E:\\x", plat::kInvalidAttributes, plat::err::kPathNotFound},
  };
  for (const Case& c : cases) {
    // Also matters for the names that succeed: their expected code is 0, so a successful call must
    // not leave an error behind.
    plat::SetLastError(0);
    EXPECT_EQ(plat::GetFileAttributes(c.name.c_str()), c.attributes) << c.name;
    EXPECT_EQ(plat::LastError(), c.code) << c.name;
  }
}

TEST_F(OpenFileTest, IdentityTellsFilesApartAndMatchesNamesToHandles) {
  // A hard link is a second name for the same inode, so both names must give one identity.
  ASSERT_EQ(link(Path("existing").c_str(), Path("hard").c_str()), 0);
  WriteWholeFile(Path("other"), "x");
  plat::FileIdentity a{}, b{}, c{}, d{}, null{};
  ASSERT_TRUE(plat::IdentityOfName(Path("existing").c_str(), &a));
  ASSERT_TRUE(plat::IdentityOfName(Win32Name(Path("hard")).c_str(), &b));
  ASSERT_TRUE(plat::IdentityOfName(Path("other").c_str(), &c));
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_TRUE(plat::IdentityOfHandle(h, &d));
  plat::CloseFile(h);
  ASSERT_TRUE(plat::IdentityOfName("NUL", &null));

  // Device and inode are compared together, because an inode number is unique only within its file
  // system.
  EXPECT_TRUE(a.device == b.device && a.inode == b.inode);
  EXPECT_TRUE(a.device == d.device && a.inode == d.inode);
  EXPECT_FALSE(a.device == c.device && a.inode == c.inode);
  EXPECT_TRUE(a.regular);
  EXPECT_FALSE(null.regular);
  // Reuses `a` as the output, so this stays after the comparisons that need its value.
  EXPECT_FALSE(plat::IdentityOfName(Path("missing").c_str(), &a));
  EXPECT_EQ(plat::LastError(), plat::err::kFileNotFound);
}

}  // namespace
