#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

// The POSIX backend's own file behaviour: what the shared suite of the file
// services (file_io_test.cpp, one folder up) has no Win32 counterpart for.

// ---- Opening --------------------------------------------------------------------

class OpenFileTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteWholeFile(Path("existing"), "abc");
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  }
};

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

}  // namespace
