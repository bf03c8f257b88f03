#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// Types a line (or ^D) at the master and waits until the slave has it: the
// pseudo-terminal passes input on asynchronously. The slave is non-blocking,
// so a read that finds nothing fails the test instead of hanging it.
void TypeInto(int master, int slave, const std::string& text) {
  ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  pollfd ready = {slave, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the typed line never reached the terminal";
}

void MakeNonBlocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// A pseudo-terminal whose slave reads typed lines: canonical input, no echo,
// no output processing. What the test writes to the master is "typed".
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_lflag |= ICANON;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ICRNL);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    MakeNonBlocking(slave_);
  }
  // The slave through the layer, which forgets what it knew of the
  // descriptor: a test that opened it with OpenFile leaves no mode behind
  // for the next descriptor of that number.
  void TearDown() override {
    close(master_);
    if (slave_ >= 0) plat::CloseFile(slave_);
  }
  void Type(const std::string& text) { TypeInto(master_, slave_, text); }
  std::string Read(uint32_t count) {
    std::vector<char> buffer(count + 1, '#');
    uint32_t got = 12345;
    EXPECT_TRUE(plat::ReadFile(slave_, buffer.data(), count, &got));
    EXPECT_LE(got, count);
    return std::string(buffer.data(), got <= count ? got : 0);
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalTest, TypedLineEndsInCrLfAndALeftOverLfComesNext) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<uint32_t> counts;     // one read each
    std::vector<std::string> reads;   // what each read delivers
  };
  const std::string a130(130, 'a'), b131(131, 'b'), c15(15, 'c');
  const Case cases[] = {
      {"130 characters fill 132 bytes with CR LF", a130 + "\n", {132}, {a130 + "\r\n"}},
      {"131 characters leave the LF for the next read", b131 + "\n", {132, 132}, {b131 + "\r", "\n"}},
      {"an empty line", "\n", {132}, {"\r\n"}},
      {"an empty line read a byte at a time", "\n", {1, 1}, {"\r", "\n"}},
      {"a line longer than the count comes in pieces", c15 + "\n", {10, 10}, {std::string(10, 'c'), "ccccc\r\n"}},
      {"the pending LF is all of the next read", "xy\n", {3, 132}, {"xy\r", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type(c.typed);
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(Read(c.counts[i]), c.reads[i]) << "read " << i;
  }
}

TEST_F(TerminalTest, PendingLfBelongsToItsOwnTerminal) {
  int master2, slave2;
  ASSERT_EQ(openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  Type("abc\n");
  EXPECT_EQ(Read(4), "abc\r");
  char buffer[8];
  uint32_t got = 0;
  MakeNonBlocking(slave2);
  TypeInto(master2, slave2, "z\n");
  ASSERT_TRUE(plat::ReadFile(slave2, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "z\r\n");
  EXPECT_EQ(Read(8), "\n");
  close(master2);
  close(slave2);
}

TEST_F(TerminalTest, CtrlDAtLineStartReadsAsZeroBytes) {
  Type("\x04");
  EXPECT_EQ(Read(132), "");
  Type("after\n");  // the terminal goes on after the end of input
  EXPECT_EQ(Read(132), "after\r\n");
}

TEST_F(TerminalTest, ClosingForgetsAPendingLf) {
  Type("abc\n");
  EXPECT_EQ(Read(4), "abc\r");
  const int old = slave_;
  ASSERT_TRUE(plat::CloseFile(slave_));
  slave_ = -1;
  char name[64];
  ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
  plat::Handle h = plat::OpenFile(name, plat::Access::kReadWrite, plat::Disposition::kOpenExisting);
  ASSERT_EQ(h, old) << "the descriptor number is reused";
  slave_ = h;
  MakeNonBlocking(slave_);
  Type("next\n");
  EXPECT_EQ(Read(132), "next\r\n");
}

}  // namespace
