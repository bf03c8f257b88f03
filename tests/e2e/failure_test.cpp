// How runs end badly: refused connections, failed writes of the new file
// (injected through the seam build, and real on a full file system), and
// Ctrl-C in the middle of a copy.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// ---- Connections that fail ------------------------------------------------------

struct OpenFailure {
  const char* name;
  std::vector<std::string> replies;
  std::vector<Prompt> prompts;
  const char* number;
  std::string reported_name;
};
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

const OpenFailure kOpenFailures[] = {
    {"MissingOldFileNameTrimmed", {"  missing.txt  "}, {P::kOld}, "F6416", "missing.txt"},
    {"MissingOldDirectory", {"nodir\\missing.txt"}, {P::kOld}, "F6416", "nodir\\missing.txt"},
    {"NewNameIsDirectory", {"old.txt", " adir", "y", "5"}, {P::kOld, P::kNew, P::kOverwrite, P::kLength},
     "F6414", "adir"},
    {"NewFileInMissingDirectory", {"old.txt", "nodir/new.txt", "5"}, {P::kOld, P::kNew, P::kLength}, "F6416",
     "nodir/new.txt"},
};

class OpenFailureTest : public ::testing::TestWithParam<std::tuple<Console, OpenFailure>> {};

TEST_P(OpenFailureTest, ReportsTheTrimmedName) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  Options o = Dialogue(console, c.replies, {{"old.txt", "abc\n"}});
  o.setup = [](const std::string& dir) { mkdir((dir + "/adir").c_str(), 0777); };
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, c.number, "OPEN", c.reported_name));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), c.prompts, End::kFailAfterRead)));
  EXPECT_EQ(r.files, (Files{{"old.txt", "abc\n"}}));
  EXPECT_EQ(r.dirs, (std::set<std::string>{"adir"}));
}

INSTANTIATE_TEST_SUITE_P(Connect, OpenFailureTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kOpenFailures)),
                         [](const auto& info) {
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- Failed writes of the new file, through the seam -----------------------------

struct WriteFault {
  const char* name;
  uint32_t code;        // Win32 error code the write fails with
  const char* number;   // printed number expected
  bool at_close;        // the failing load is the last one, written at exit
};
void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

const WriteFault kWriteFaults[] = {
    {"DiskFullDuringCopy", 112, "F6422", false},
    {"DiskFullAtClose", 112, "F6422", true},
    {"AccessDeniedDuringCopy", 5, "F6421", false},
    {"AccessDeniedAtClose", 5, "F6421", true},
    {"LockViolationDuringCopy", 33, "F6421", false},
    {"DeviceErrorDuringCopy", 1117, "F6423", false},
    {"DeviceErrorAtClose", 1117, "F6423", true},
    {"BadHandleAtClose", 6, "F6423", true},
};

class WriteFaultTest : public ::testing::TestWithParam<std::tuple<Console, WriteFault>> {};

TEST_P(WriteFaultTest, IsReportedAndKeepsTheWholeLoadsBefore) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const bool one = IsOneConsole(console);
  // 3000 bytes of records: loads of 1024, 1024 and 952; 500 bytes: one load at exit.
  const int records = c.at_close ? 5 : 30;
  Options o = Dialogue(console, {"old.txt", "new.txt", "100"}, {{"old.txt", Lines98(records)}});
  o.trace = true;

  // A clean run first, to learn the new file's handle.
  Result clean = RunFixer(o);
  ASSERT_TRUE(ExitedWith(clean, 0));
  const int h = FirstFileHandle(clean.trace, "write");
  ASSERT_GT(h, 2);

  const int k = c.at_close ? 1 : 2;
  o.env = {{"FIXER_FAULTS", "write@" + std::to_string(h) + ":" + std::to_string(k) + ":" + std::to_string(c.code)}};
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1)) << "a failed load is a failed run, also after the stop";
  EXPECT_TRUE(IsReport(r.err, c.number, c.at_close ? "CLOSE" : "WRITE", "new.txt"));
  if (c.at_close) {
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength}, End::kStopThenCloseFailure)));
    EXPECT_EQ(r.files["new.txt"], "");
  } else {
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength}, End::kFailAfterRead)));
    EXPECT_TRUE(FileIs(r, "new.txt", Records98(30).substr(0, 1024))) << "the first load only";
    // The failed load is not tried again at exit.
    std::vector<TraceCall> writes = CallsOn(r.trace, "write", h);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].result, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Seam, WriteFaultTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kWriteFaults)),
                         [](const auto& info) {
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- A real full disk: a small tmpfs (root only) --------------------------------

bool MountSmallTmpfs(const std::string& path) {
  mkdir(path.c_str(), 0777);
  return mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
}

void Unmount(const std::string& path) { umount2(path.c_str(), MNT_DETACH); }

bool CanMountTmpfs() {
  if (geteuid() != 0) return false;
  const std::string dir = scratch::MakeDir("fixer-e2e-mount");
  if (dir.empty()) return false;
  bool ok = MountSmallTmpfs(dir);
  if (ok) Unmount(dir);
  scratch::RemoveDir(dir);
  return ok;
}

// Fills the file system at `dir` until it refuses another byte.
void Fill(const std::string& dir) {
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

TEST(FullDisk, DuringCopyKeepsOnlyWholeLoads) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "needs root, to mount a small tmpfs that fills";
  const std::string expected = Records98(2000);  // 200,000 bytes for a 64 KiB file system
  Options o = Dialogue(Console::kPipe, {"old.txt", "full/new.txt", "100"}, {{"old.txt", Lines98(2000)}});
  bool mounted = false;
  o.setup = [&](const std::string& dir) { mounted = MountSmallTmpfs(dir + "/full"); };
  o.teardown = [](const std::string& dir) { Unmount(dir + "/full"); };
  Result r = RunFixer(o);
  ASSERT_TRUE(mounted);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6422", "WRITE", "full/new.txt"));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kFailAfterRead)));
  const std::string& got = r.files["full/new.txt"];
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), expected.size());
  EXPECT_EQ(got.size() % 1024, 0u) << "only whole loads reach the file; got " << got.size() << " bytes";
  EXPECT_TRUE(got == expected.substr(0, got.size())) << "the loads kept are the first ones";
}

TEST(FullDisk, AtTheLastLoadAfterTheStop) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "needs root, to mount a small tmpfs that fills";
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    Options o = Dialogue(console, {"old.txt", "full/new.txt", "100"}, {{"old.txt", Lines98(5)}});
    bool mounted = false;
    o.setup = [&](const std::string& dir) {
      mounted = MountSmallTmpfs(dir + "/full");
      if (mounted) Fill(dir + "/full");
    };
    o.teardown = [](const std::string& dir) { Unmount(dir + "/full"); };
    Result r = RunFixer(o);
    ASSERT_TRUE(mounted);
    ASSERT_TRUE(ExitedWith(r, 1));
    EXPECT_TRUE(IsReport(r.err, "F6422", "CLOSE", "full/new.txt"));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kLength}, End::kStopThenCloseFailure)));
    EXPECT_EQ(r.files["full/new.txt"], "");
  }
}

// ---- Reports on a console window ------------------------------------------------

// With standard error on the console too, a report shows in the window after
// what the program wrote there before it; a line still open then is ended by
// the close at exit, below the report.
TEST(ConsoleWindowReport, ShowsAfterTheDialogue) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): a console window";
  const std::string prompt = "\r\n" + std::string(PromptText(P::kOld)) + "\r\n";
  struct Case {
    std::string reply;
    std::string screen_bytes;  // standard output and error, in the order written
  };
  const Case cases[] = {
      {"missing.txt", prompt + "\r\nrun-time error F6416: OPEN(missing.txt)\r\n- file not found\r\n"},
      {std::string(131, 'a'),
       prompt + "\r\nrun-time error F6407: READ(CON)\r\n- console reply longer than 130 characters\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 20));
    Options o = Dialogue(Console::kPty, {c.reply});
    o.console_err = true;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1));
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_TRUE(OutputIs(r, c.screen_bytes));
  }
}

// ---- Ctrl-C ----------------------------------------------------------------------

// Windows ends a console program on Ctrl-C with STATUS_CONTROL_C_EXIT.
constexpr int kControlCExit = static_cast<int>(0xC000013Au);
// Wine ends it with status 0 instead.
int InterruptedStatus() { return UnderWineTarget() ? 0 : kControlCExit; }

// Ctrl-C typed at a prompt of a console window (the key C with Ctrl held,
// which Wine's console takes as the interrupt too): the read is abandoned,
// and the program ends without a report, without the stop text, the files
// untouched.
TEST(Interrupt, CtrlCAtAPromptOfAConsoleWindow) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): a console window";
  struct Case {
    std::vector<std::string> typed;
    std::vector<Prompt> prompts;
  };
  const Case cases[] = {{{}, {P::kOld}}, {{"old.txt"}, {P::kOld, P::kNew}}, {{"old.txt", "new.txt"}, {P::kOld, P::kNew, P::kOverwrite}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompts.size());
    Options o = Dialogue(Console::kPty, c.typed, {{"old.txt", "abc\n"}, {"new.txt", "keep\r\n"}});
    o.input += "\x03";
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, InterruptedStatus()));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, c.prompts, End::kInterrupted)));
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_EQ(r.files, (Files{{"old.txt", "abc\n"}, {"new.txt", "keep\r\n"}}));
  }
}

// Ctrl-C on a console window while a large old file is copied, once the
// first four loads are in the new file: Windows ends the program at once, and
// the new file holds only whole loads, the first ones. Wine takes a typed
// Ctrl-C as the interrupt only while the program waits in a console read: the
// copy runs to its end there.
TEST(Interrupt, CtrlCDuringCopyOnAConsoleWindow) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): a console window";
  std::string old_bytes, expected;
  for (int i = 0; i < 2000000; ++i) {
    char line[16];
    snprintf(line, sizeof line, "line%05d", i % 100000);
    old_bytes += std::string(line) + "\n";
    expected += std::string(line) + "\r\n";
  }
  Options o = Dialogue(Console::kPty, {"old.txt", "new.txt", "80"}, {{"old.txt", old_bytes}});
  o.console_steps = {"size 4096 {cdir}\\new.txt", "break"};
  o.timeout_seconds = 60;
  Result r = RunFixer(o);
  const std::string& got = r.files["new.txt"];
  EXPECT_EQ(Show(r.err), Show(""));
  if (UnderWineTarget()) {
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kStop)));
    EXPECT_TRUE(got == expected);
    return;
  }
  ASSERT_TRUE(ExitedWith(r, InterruptedStatus()));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kInterrupted)));
  EXPECT_GE(got.size(), 4096u);
  EXPECT_LT(got.size(), expected.size());
  EXPECT_EQ(got.size() % 1024, 0u) << "only whole loads";
  EXPECT_TRUE(got == expected.substr(0, got.size()));
}

// The old file is a named pipe, served by the console driver: the check of
// whether the name is connected must not take the pipe's one instance, or
// the open that follows finds it busy; and once it is open, an existing new
// file is compared with disk files only (a pipe has no file identity).
TEST(NamedPipe, OldFileIsANamedPipe) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): the console driver serves the pipe";
  for (bool new_exists : {false, true}) {
    SCOPED_TRACE(new_exists ? "the new file exists" : "a new file");
    const std::string pipe = "fixer-old-" + std::to_string(getpid()) + (new_exists ? "-y" : "");
    Files files = {{"old.bytes", "abcdef\nxy  \n"}};
    std::vector<std::string> replies = {"\\\\.\\pipe\\" + pipe, "new.txt", "4"};
    std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
    if (new_exists) {
      files["new.txt"] = "previous\r\n";
      replies.insert(replies.begin() + 2, "y");
      prompts.insert(prompts.begin() + 2, P::kOverwrite);
    }
    Options o = Dialogue(Console::kPty, replies, files);
    o.console_steps = {"pipe " + pipe + " {cdir}\\old.bytes"};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, prompts, End::kStop)));
    EXPECT_EQ(Show(r.files["new.txt"]), Show("abcd\r\nxy\r\n"));
  }
}

// ---- Ctrl-C during a copy -------------------------------------------------------

// The old file is a FIFO that the test keeps open, so the copy waits for more
// data after 4000 bytes (4400 bytes of records: four whole loads written).
TEST(Interrupt, CtrlCDuringCopyKeepsOnlyWrittenLoads) {
  E2E_POSIX_ONLY("a FIFO and a signal; the console window has its own case above");
  std::string old_bytes, expected;
  for (int i = 0; i < 400; ++i) {
    char line[16];
    snprintf(line, sizeof line, "line%05d", i);
    old_bytes += std::string(line) + "\n";
    expected += std::string(line) + "\r\n";
  }
  int fifo = -1;
  Options o = Dialogue(Console::kPty, {"old.fifo", "new.txt", "80"});
  o.setup = [&](const std::string& dir) {
    std::string path = dir + "/old.fifo";
    if (mkfifo(path.c_str(), 0666) != 0) return;
    // The writing side only, opened while a reader of our own holds the FIFO,
    // so that the program finds a writer and no reader.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    fifo = open(path.c_str(), O_WRONLY);
    if (fifo >= 0 && write(fifo, old_bytes.data(), old_bytes.size()) != static_cast<ssize_t>(old_bytes.size())) {
      close(fifo);
      fifo = -1;
    }
    if (reader >= 0) close(reader);
  };
  off_t seen = -1;
  o.while_running = [&](pid_t pid, const std::string& dir) {
    // Wait (bounded) until the four loads are in the file, then interrupt.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st;
    while (std::chrono::steady_clock::now() < deadline) {
      if (stat((dir + "/new.txt").c_str(), &st) == 0 && st.st_size >= 4096) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Give a wrongly eager program the chance to write more before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = stat((dir + "/new.txt").c_str(), &st) == 0 ? st.st_size : -1;
    kill(pid, SIGINT);
  };
  Result r = RunFixer(o);
  if (fifo >= 0) close(fifo);
  ASSERT_GE(fifo, 0) << "cannot make the FIFO";
  ASSERT_TRUE(r.harness_error.empty()) << r.harness_error;
  ASSERT_FALSE(r.timed_out);
  EXPECT_FALSE(r.exited) << "exit status " << r.status << ", stderr " << Show(r.err);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kInterrupted)))
      << "no stop text";
  EXPECT_EQ(r.err, "") << "no report";
  EXPECT_EQ(seen, 4096);
  const std::string& got = r.files["new.txt"];
  EXPECT_EQ(got.size() % 1024, 0u);
  EXPECT_EQ(got.size(), 4096u);
  EXPECT_TRUE(got == expected.substr(0, got.size()));
}

}  // namespace
}  // namespace e2e
