// Runs in the surroundings that pipelines, scripts and other programs give the
// fixer: a pipe or FIFO that the program itself reads, named again as a file,
// a terminal left in character mode by the program before, and standard
// handles that another process made non-blocking. None of them may hang,
// write what was not asked for, lose bytes, or take a cut reply for an answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/scratch_dir.h"

namespace e2e {
namespace {

using P = Prompt;
using Files = std::map<std::string, std::string>;

const char kOld[] = "abc\n  def   \nghijklmnop\n";
const char kOldAt5[] = "abc\r\n  def\r\nghijk\r\n";

// ---- A pipe or FIFO that the program itself reads ---------------------------------
//
// Opened again by name for writing, such a pipe has a reader, but the reader is
// the program: what it wrote would fill the pipe while nobody else reads it, or
// come back as its own input. It is opened for reading instead, so that the
// writes are refused; opened by name for reading, it is read like any pipe.

struct OwnPipeCase {
  const char* name;
  std::vector<std::string> replies;
  std::string data;         // after the replies on standard input, once they are read
  Files files;              // before the run
  bool fifo;                // old.fifo, with a link to it, fed with Lines98(20)
  int status;
  const char* report;       // number and name of the report, or "" for none
  const char* report_name;
  std::vector<Prompt> prompts;
  End end;
  Files after;  // every regular file after the run
};
void PrintTo(const OwnPipeCase& c, std::ostream* os) { *os << c.name; }

const OwnPipeCase kOwnPipe[] = {
    // Before: the records filled the pipe of the replies and the run hung.
    {"NewNameIsStandardInput", {"old.txt", "/dev/stdin", "y", "100"}, "", {{"old.txt", Lines98(2000)}}, false, 1,
     "F6421", "/dev/stdin", {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kFailAfterRead,
     {{"old.txt", Lines98(2000)}}},
    // Before: the records went back into the FIFO being read, and the end of
    // its data never came.
    {"NewNameLinksToOldFifo", {"old.fifo", "link", "y", "100"}, "", {}, true, 1, "F6421", "link",
     {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kFailAfterRead, {}},
    // Before: the write side was opened, and the first read failed (F6500).
    {"OldNameIsStandardInput", {"/dev/stdin", "new.txt", "5"}, kOld, {}, false, 0, "", "",
     {P::kOld, P::kNew, P::kLength}, End::kStop, {{"new.txt", kOldAt5}}},
};

class OwnPipeTest : public ::testing::TestWithParam<OwnPipeCase> {};

TEST_P(OwnPipeTest, NeverWritesToItself) {
  E2E_POSIX_ONLY("/dev/stdin and FIFOs are POSIX names");
  const OwnPipeCase& c = GetParam();
  Options o = Dialogue(Console::kPipe, c.replies, c.files);
  o.pauses = {o.input.size()};
  o.input += c.data;
  o.timeout_seconds = 15;
  if (c.fifo) {
    o.setup = [](const std::string& dir) {
      mkfifo((dir + "/old.fifo").c_str(), 0666);
      symlink("old.fifo", (dir + "/link").c_str());
    };
    o.while_running = [](pid_t, const std::string& dir) {
      // The writer comes once the program reads the FIFO; the data fit the
      // pipe, so the write never waits for the program.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int fd = -1;
      while ((fd = open((dir + "/old.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (fd < 0) return;
      const std::string data = Lines98(20);
      EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(fd);
    };
  }
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, c.status));
  if (*c.report)
    EXPECT_TRUE(IsReport(r.err, c.report, "WRITE", c.report_name));
  else
    EXPECT_EQ(Show(r.err), Show(""));
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, c.prompts, c.end)));
  EXPECT_EQ(r.files, c.after);
}

INSTANTIATE_TEST_SUITE_P(Runs, OwnPipeTest, ::testing::ValuesIn(kOwnPipe),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A terminal in character mode -------------------------------------------------
//
// A program that ended without restoring the terminal leaves line editing off:
// a read then returns what has been typed so far, down to one key, and in raw
// mode Enter arrives as CR. Every reply is still the whole typed line. The
// replies are all typed at once, before or after the mode is set.

struct CharacterModeCase {
  const char* name;
  const char* mode;   // the stty settings the program starts with
  const char* typed;  // the keys, Enter included
};
void PrintTo(const CharacterModeCase& c, std::ostream* os) { *os << c.name; }

const CharacterModeCase kCharacterMode[] = {
    // Before: the first read took every typed line as one reply, and the
    // next read waited for ever.
    {"LineEditingOff", "-icanon min 1 time 0", "in.txt\nout.txt\n5\n"},
    {"Raw", "raw", "in.txt\rout.txt\r5\r"},
    // Before: a read with nothing typed yet was taken for the end of input.
    {"NoMinimumCount", "-icanon min 0 time 0", "in.txt\nout.txt\n5\n"},
};

class CharacterModeTest : public ::testing::TestWithParam<CharacterModeCase> {};

TEST_P(CharacterModeTest, TakesWholeLines) {
  E2E_POSIX_ONLY("the POSIX build reads the terminal itself");
  const CharacterModeCase& c = GetParam();
  Options o;
  o.console = Console::kPty;
  o.binary = "/bin/sh";
  o.args = {"-c", std::string("stty ") + c.mode + " && exec \"$0\"", TheTarget().program};
  o.input = c.typed;
  o.files = {{"in.txt", kOld}};
  o.timeout_seconds = 15;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kOld}, {"out.txt", kOldAt5}}));
}

INSTANTIATE_TEST_SUITE_P(Terminal, CharacterModeTest, ::testing::ValuesIn(kCharacterMode),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Standard handles made non-blocking ---------------------------------------------
//
// The non-blocking mode belongs to the pipe or terminal, not to the process:
// a program that shares it with the fixer may have left it set. A read or
// write that would have to wait then waits, as a Win32 handle does, instead of
// failing or dropping the bytes.

// Before: the read that found the pipe empty failed (F6500).
TEST(NonBlockingTest, StandardInputWaitsForTheReply) {
  E2E_POSIX_ONLY("the mode is set by a POSIX tool");
  Options o = Dialogue(Console::kPipe, {"in.txt", "out.txt", "5"}, {{"in.txt", kOld}});
  o.binary = "/bin/sh";
  o.args = {"-c", "dd iflag=nonblock count=0 status=none && exec \"$0\"", TheTarget().program};
  o.pauses = {2, 9, 16};  // inside each reply: the rest comes once the pipe is empty
  o.timeout_seconds = 15;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kOld}, {"out.txt", kOldAt5}}));
}

// The program's standard output, a non-blocking pipe whose reader takes
// nothing until the pipe is full; then everything, to its end.
struct SlowReaderRun {
  std::string out;
  int wstatus = -1;
  bool filled = false;
};

SlowReaderRun RunIntoFullPipe(const std::string& replies, const std::string& old_name, const std::string& old) {
  SlowReaderRun run;
  const std::string d = scratch::MakeDir("fixer-env");
  if (d.empty()) return run;
  WriteFileBytes(d + "/replies", replies);
  WriteFileBytes(d + "/" + old_name, old);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // Full: no room for another page, so a write of a piece would have to wait.
  const int full = fcntl(fds[0], F_GETPIPE_SZ) - PIPE_BUF;
  std::string program = TheTarget().program;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((d + "/replies").c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    if (chdir(d.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int queued = 0;
  bool ended = false;
  while (!(ended = waitpid(pid, &run.wstatus, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline) {
    if (ioctl(fds[0], FIONREAD, &queued) == 0 && queued >= full) {
      run.filled = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended && !run.filled) {  // neither full nor ended: the run is stuck
    kill(pid, SIGKILL);
    waitpid(pid, &run.wstatus, 0);
    ended = true;
  }
  // Everything to the end of the output, within the same deadline.
  char buf[65536];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const auto left = deadline - std::chrono::steady_clock::now();
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
    if (ms <= 0 || poll(&p, 1, ms) <= 0) break;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  while (!ended && !(ended = waitpid(pid, &run.wstatus, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!ended) {  // stuck after all
    kill(pid, SIGKILL);
    waitpid(pid, &run.wstatus, 0);
    run.wstatus = -1;
  }
  scratch::RemoveDir(d);
  return run;
}

// Before: the pieces that found the pipe full were dropped, and the run ended
// with status 0 all the same.
TEST(NonBlockingTest, StandardOutputWaitsForItsReader) {
  E2E_POSIX_ONLY("the test sets the mode itself");
  // The new file is the console, so every record goes to standard output.
  const std::vector<std::string> replies = {"in.txt", "USER", "y", "100"};
  const std::string old = Lines98(1000);
  Options reference = Dialogue(Console::kFile, replies, {{"in.txt", old}});
  Result expected = RunFixer(reference);
  ASSERT_TRUE(ExitedWith(expected, 0));

  SlowReaderRun run = RunIntoFullPipe(Lines(replies), "in.txt", old);
  ASSERT_TRUE(WIFEXITED(run.wstatus) && WEXITSTATUS(run.wstatus) == 0) << "status " << run.wstatus;
  EXPECT_TRUE(run.out == expected.out) << run.out.size() << " bytes, expected " << expected.out.size();
}

}  // namespace
}  // namespace e2e
