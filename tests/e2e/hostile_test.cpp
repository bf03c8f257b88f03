// Runs in an unusual process: standard handles closed at the start, replies
// from a pipe whose writer pauses, a new name that turns into a link to the
// old file at the last moment, a file-size limit, small memory limits, and
// named pipes as the old or the new file, also an old one whose writer
// pauses. None of them may lose data, write
// a file through a standard handle, hang, or end the run by a signal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using P = Prompt;
using Files = std::map<std::string, std::string>;

// ---- Standard handles closed at the start ---------------------------------------
//
// A closed standard handle stays unusable: console bytes meant for it are
// lost, and no file opened by name takes its place. Stdout is then not seen
// by the test, stderr neither when it is closed.

struct ClosedCase {
  const char* name;
  Console console;
  std::vector<int> closed;
  std::vector<std::string> replies;
  int status;
  Files files;                  // every regular file after the run
  std::vector<Prompt> prompts;  // standard output, when it is open
  End end;
  const char* report;  // the number of the report on stderr, when it is open
};
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Prompt> kAll = {P::kOld, P::kNew, P::kLength};

const ClosedCase kClosed[] = {
    {"StdoutCopies", Console::kPipe, {1}, {"in.txt", "out.txt", "5"}, 0,
     {{"in.txt", kShortOld}, {"out.txt", kShortOldAt5}}, kAll, End::kStop, ""},
    {"StdoutCopiesTerminalInput", Console::kPtyInPipeOut, {1}, {"in.txt", "out.txt", "5"}, 0,
     {{"in.txt", kShortOld}, {"out.txt", kShortOldAt5}}, kAll, End::kStop, ""},
    {"StdoutAndStderrFailure", Console::kPipe, {1, 2}, {"in.txt", "nodir/out.txt", "5"}, 1, {{"in.txt", kShortOld}},
     kAll, End::kFailAfterRead, ""},
    {"StderrFailure", Console::kPipe, {2}, {"in.txt", "nodir/out.txt", "5"}, 1, {{"in.txt", kShortOld}}, kAll,
     End::kFailAfterRead, ""},
    {"StderrFailureTerminal", Console::kPty, {2}, {"in.txt", "nodir/out.txt", "5"}, 1, {{"in.txt", kShortOld}}, kAll,
     End::kFailAfterRead, ""},
    {"StdinReadFails", Console::kPipe, {0}, {"in.txt", "out.txt", "5"}, 1, {{"in.txt", kShortOld}}, {P::kOld},
     End::kFailInRead, "F6500"},
    {"AllThree", Console::kPipe, {0, 1, 2}, {"in.txt", "out.txt", "5"}, 1, {{"in.txt", kShortOld}}, {}, End::kStop, ""},
};

bool Has(const std::vector<int>& fds, int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }

class ClosedStandardHandleTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStandardHandleTest, NoFileIsWrittenThroughIt) {
  const ClosedCase& c = GetParam();
  // Wine's own start-up takes closed descriptors 0 to 2 for itself: its
  // program is not one that a Windows parent started without those handles.
  E2E_POSIX_ONLY("the standard handles are closed POSIX descriptors");
  Options o = Dialogue(c.console, c.replies, {{"in.txt", kShortOld}});
  o.closed = c.closed;
  o.timeout_seconds = 10;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, c.status));
  EXPECT_EQ(r.files, c.files);
  if (!Has(c.closed, 1)) {
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(c.console), c.prompts, c.end)));
  }
  if (*c.report) {
    EXPECT_TRUE(IsReport(r.err, c.report, "READ", "CON"));
  } else {
    EXPECT_EQ(Show(r.err), Show(""));
  }
}

INSTANTIATE_TEST_SUITE_P(Start, ClosedStandardHandleTest, ::testing::ValuesIn(kClosed),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A parent's table of handles --------------------------------------------------

// A parent may pass its handles in a table of the start-up information: its
// entry for standard output takes the place of the handle given as standard
// output (the console here), and its marks say whether it is a device. A
// file marked as a file makes the console two units (the prompts' bytes of
// redirected output); marked as a device, one shared unit.
TEST(StartupHandleTable, TakesThePlaceOfStandardOutputWithItsMarks) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): the console driver passes the table";
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "marked as a device" : "marked as a file");
    Options o = Dialogue(Console::kPty, {"in.txt", "out.txt", "5"}, {{"in.txt", kShortOld}});
    o.table_out = "prompts.txt";
    o.table_out_device = device;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0));
    const std::string prompts = ExpectedStdout(device, {P::kOld, P::kNew, P::kLength}, End::kStop);
    EXPECT_EQ(Show(r.files["prompts.txt"]), Show(prompts));
    EXPECT_EQ(r.screen, ScreenOf(Console::kPtyInPipeOut, prompts, r.typed, r.width).lines)
        << "the window shows only the echo of the replies";
    EXPECT_EQ(r.files["out.txt"], kShortOldAt5);
  }
}

// A table whose size is not what its count makes for handles of either
// width is ignored, marks and all: the standard handles stand, so every prompt
// and the stop text show on the console, and nothing reaches the table's
// file (which the table marks as a device, after an entry for standard input).
// Wine's own start-up makes the file of a longer table standard output by
// itself: the prompts then go there as to any redirected output.
TEST(StartupHandleTable, OfTheWrongSizeOrWidthIsIgnored) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): the console driver passes the table";
  for (const std::string shape : {"short", "long"}) {
    SCOPED_TRACE(shape);
    Options o = Dialogue(Console::kPty, {"in.txt", "out.txt", "5"}, {{"in.txt", kShortOld}});
    o.table_out = "prompts.txt";
    o.table_out_shape = shape;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
    if (UnderWineTarget() && shape == "long") {
      EXPECT_EQ(Show(r.files["prompts.txt"]), Show(ExpectedStdout(false, prompts, End::kStop)));
    } else {
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, prompts, End::kStop)));
      EXPECT_EQ(Show(r.files["prompts.txt"]), Show(""));
    }
    EXPECT_EQ(r.files["out.txt"], kShortOldAt5);
  }
}

// ---- Standard handles of unusual kinds -------------------------------------------

// A caller may pass a pipe in no-wait mode as standard input (a read of it
// fails at once while it is empty), or a pipe end opened for overlapped I/O
// as standard output (a write needs an OVERLAPPED): the run is the run of
// ordinary pipes, also when the replies come late. Wine fails the read of an
// empty no-wait pipe as Windows does; it writes an overlapped pipe end without
// an OVERLAPPED too, so there the second case only keeps the path that
// passes one working. A serial port with zero read time-outs, and the counts
// of console writes under code page 65001 before Windows 8, are nothing that
// Wine can show: the backend's comments cite the documented behaviour.
TEST(UnusualStandardHandles, NoWaitInputAndOverlappedOutputWork) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): the console driver passes the handles";
  const std::vector<std::string> replies = {"in.txt", "out.txt", "5"};
  const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
  {
    SCOPED_TRACE("no-wait standard input");
    Options o = Dialogue(Console::kPipeInPtyOut, replies, {{"in.txt", kShortOld}});
    o.stdin_no_wait = true;
    o.pauses = {7};  // the program reads the empty pipe first (see the driver), and after the first reply
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(r.files["out.txt"], kShortOldAt5);
  }
  {
    SCOPED_TRACE("overlapped standard output");
    Options o = Dialogue(Console::kPtyInPipeOut, replies, {{"in.txt", kShortOld}});
    o.stdout_overlapped = true;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, prompts, End::kStop)));
    EXPECT_EQ(r.files["out.txt"], kShortOldAt5);
  }
}

// ---- Replies from a pipe whose writer pauses -------------------------------------
//
// The writer stops at the marked offsets until the program has read all it
// was given: the same bytes must give the same run as when they come at once.

struct PacedCase {
  const char* name;
  std::string input;
  std::vector<size_t> pauses;
};
void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongOldName = "in.txt" + std::string(150, ' ');

const PacedCase kPaced[] = {
    {"InsideTheRecordLength", "in.txt\nout.txt\n1" "0\n", {16}},
    {"InsideTheFirstName", "in" ".txt\nout.txt\n10\n", {2}},
    {"InsideEveryReply", "in.t" "xt\nout" ".txt\n1" "0\n", {4, 10, 16}},
    {"InsideALongReply", kLongOldName + "\nout.txt\n10\n", {100}},
    {"LastReplyWithoutLineEnd", "in.txt\nout.txt\n1" "0", {16}},
};

class PacedPipeTest : public ::testing::TestWithParam<std::tuple<Console, PacedCase>> {};

TEST_P(PacedPipeTest, GivesTheRunOfTheUnpacedBytes) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  Options o;
  o.console = console;
  o.input = c.input;
  o.pauses = c.pauses;
  o.files = {{"in.txt", kShortOld}};
  o.timeout_seconds = 10;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kShortOld}, {"out.txt", kShortOldAt10}}));
}

INSTANTIATE_TEST_SUITE_P(Replies, PacedPipeTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPipeInPtyOut),
                                            ::testing::ValuesIn(kPaced)),
                         [](const auto& info) { return NameOn(std::get<0>(info.param), std::get<1>(info.param).name); });

// ---- The new name swapped for a link to the old file -------------------------------
//
// The seam build renames a link to the old file over new.txt just before the
// open of new.txt, after every check by name has passed: the file actually
// opened is the old one, and the connection must refuse it before anything is
// cut or written.

class SwappedNewNameTest : public ::testing::TestWithParam<Console> {};

TEST_P(SwappedNewNameTest, IsRefusedAfterTheOpen) {
  const Console console = GetParam();
  E2E_POSIX_ONLY("the swapped-in link is a POSIX symbolic link, renamed over an existing file");
  Options o = Dialogue(console, {"in.txt", "new.txt", "y", "80"}, {{"in.txt", kShortOld}, {"new.txt", "old new\n"}});
  o.seam = true;
  o.env = {{"FIXER_RENAME", "2:swap.lnk:new.txt"}};  // open 1: in.txt, open 2: new.txt
  o.setup = [](const std::string& dir) { symlink("in.txt", (dir + "/swap.lnk").c_str()); };
  bool swapped = false;
  o.teardown = [&](const std::string& dir) {
    struct stat st;
    swapped = lstat((dir + "/new.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  Result r = RunFixer(o);
  ASSERT_TRUE(swapped) << "the seam did not swap the name";
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6413", "OPEN", "new.txt"));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kOverwrite, P::kLength},
                                             End::kFailAfterRead)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kShortOld}})) << "the old file is untouched";
}

INSTANTIATE_TEST_SUITE_P(Race, SwappedNewNameTest, ::testing::Values(Console::kPipe, Console::kPty),
                         [](const auto& info) { return std::string(ConsoleName(info.param)); });

// ---- A file-size limit --------------------------------------------------------------
//
// A write past the limit fails like a full disk: the report, status 1, and the
// whole loads before it kept.

struct SizeLimitCase {
  const char* name;
  uint64_t limit;
  int records;           // lines of 98 letters in the old file
  const char* statement;  // WRITE during the copy, CLOSE for the last load at exit
  size_t kept;           // bytes of the new file
};
void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name; }

const SizeLimitCase kSizeLimits[] = {
    {"DuringTheCopy", 1024, 30, "WRITE", 1024},
    {"AtTheLastLoad", 0, 5, "CLOSE", 0},
};

class FileSizeLimitTest : public ::testing::TestWithParam<std::tuple<Console, SizeLimitCase>> {};

TEST_P(FileSizeLimitTest, FailsLikeAFullDisk) {
  const auto& [console, c] = GetParam();
  E2E_POSIX_ONLY("a file-size limit is a POSIX resource limit (Wine is ended by its SIGXFSZ)");
  Options o = Dialogue(console, {"old.txt", "new.txt", "100"}, {{"old.txt", Lines98(c.records)}});
  o.limits = {{RLIMIT_FSIZE, c.limit}};
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6422", c.statement, "new.txt"));
  const End end = std::string(c.statement) == "CLOSE" ? End::kStopThenCloseFailure : End::kFailAfterRead;
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kLength}, end)));
  EXPECT_TRUE(FileIs(r, "new.txt", Records98(c.records).substr(0, c.kept)));
}

INSTANTIATE_TEST_SUITE_P(Limit, FileSizeLimitTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kSizeLimits)),
                         [](const auto& info) { return NameOn(std::get<0>(info.param), std::get<1>(info.param).name); });

// ---- Small memory limits with a large environment and argument list -----------------
//
// Over a range of limits every run that gets past the system's program loader
// ends by exit with 0, 1 or 255, and with the report that status stands for.
// Below some limit the system cannot even start the program: the kernel ends
// the new process by a signal before anything runs, or the loader refuses
// with status 127. Such runs can only come before the first run that starts.

struct MemoryLimitCase {
  const char* name;
  int resource;
  uint64_t from, to, step;
};
void PrintTo(const MemoryLimitCase& c, std::ostream* os) { *os << c.name; }

const MemoryLimitCase kMemoryLimits[] = {
    {"Data", RLIMIT_DATA, 64 << 10, 4 << 20, 64 << 10},
    {"AddressSpace", RLIMIT_AS, 1 << 20, 24 << 20, 256 << 10},
};

class MemoryLimitTest : public ::testing::TestWithParam<MemoryLimitCase> {};

TEST_P(MemoryLimitTest, EveryRunEndsByExit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory needs no limit";
  const MemoryLimitCase& c = GetParam();
  E2E_POSIX_ONLY("a memory limit is a POSIX resource limit, and Wine needs more than the program");
  std::set<int> statuses;
  bool begun = false;  // a run at this limit or a lower one got as far as the loader
  for (uint64_t limit = c.from; limit <= c.to; limit += c.step) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Options o = Dialogue(Console::kPipe, {"old.txt", "new.txt", "5"}, {{"old.txt", kShortOld}});
    AddLargeEnvironment(o);
    o.limits = {{c.resource, limit}};
    o.timeout_seconds = 10;
    Result r = RunFixer(o);
    ASSERT_TRUE(r.harness_error.empty()) << r.harness_error;
    ASSERT_FALSE(r.timed_out);
    if (!begun && !r.exited && r.out.empty() && r.err.empty()) continue;
    begun = true;
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ", stderr " << Show(r.err);
    if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
    statuses.insert(r.status);
    if (r.status == 255) {
      EXPECT_TRUE(IsStartupSpaceReport(r.err, true)) << Show(r.err);
    } else if (r.status == 1) {
      EXPECT_NE(r.err.find("run-time error F6700"), std::string::npos) << Show(r.err);
    } else {
      ASSERT_EQ(r.status, 0) << Show(r.err);
      EXPECT_EQ(r.files["new.txt"], kShortOldAt5);
    }
  }
  EXPECT_TRUE(statuses.count(255)) << "no limit was small enough for a start-up report";
  EXPECT_TRUE(statuses.count(0)) << "no limit was large enough for a whole run";
}

INSTANTIATE_TEST_SUITE_P(Start, MemoryLimitTest, ::testing::ValuesIn(kMemoryLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A data limit that a small C program starts under ------------------------------
//
// The program's static data is small and its large tables are reserved when
// they are first used, so it starts under any data limit under which a small
// C program (echo) starts; a table that cannot be had costs speed, never a
// byte. With a large environment and argument list the copies of them may not
// fit: then the start-up report, never a signal or a refusal of the loader.

struct DataLimitCase {
  const char* name;
  uint64_t limit;
  bool large;  // 40 variables and 40 arguments of 4000 bytes each
};
void PrintTo(const DataLimitCase& c, std::ostream* os) { *os << c.name; }

const DataLimitCase kDataLimits[] = {
    {"Limit256KiB", 256 << 10, false},
    {"Limit1MiB", 1 << 20, false},
    {"Limit256KiBLargeEnvironment", 256 << 10, true},
    {"Limit1MiBLargeEnvironment", 1 << 20, true},
};

class DataLimitTest : public ::testing::TestWithParam<DataLimitCase> {};

TEST_P(DataLimitTest, StartsWhereASmallCProgramStarts) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory needs no limit";
  const DataLimitCase& c = GetParam();
  E2E_POSIX_ONLY("a data limit is a POSIX resource limit");
  if (!SmallProgramStarts({{RLIMIT_DATA, c.limit}}))
    GTEST_SKIP() << "echo does not start under this limit here either";

  Options o = Dialogue(Console::kPipe, {"old.txt", "new.txt", "5"}, {{"old.txt", kShortOld}});
  if (c.large) AddLargeEnvironment(o);
  o.limits = {{RLIMIT_DATA, c.limit}};
  Result r = RunFixer(o);
  ASSERT_TRUE(r.harness_error.empty()) << r.harness_error;
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ", stderr " << Show(r.err);
  if (c.large && r.status == 255) {
    EXPECT_TRUE(IsStartupSpaceReport(r.err)) << Show(r.err);
    return;
  }
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, kAll, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"old.txt", kShortOld}, {"new.txt", kShortOldAt5}}));
}

INSTANTIATE_TEST_SUITE_P(Start, DataLimitTest, ::testing::ValuesIn(kDataLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Small stack limits -------------------------------------------------------------
//
// Under a small stack limit the program either copies or ends with the
// stack-overflow report: never a signal. Start-up keeps no path-sized buffer
// on the stack, so that the report's handler is reached. Below about 16 KiB
// what the system's loader itself needs varies from run to run with the
// environment's size and the stack's random placement, so the limits start
// well above that.

TEST(StackLimit, EveryStartEndsWithTheReportOrACopy) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need a stack of their own";
  E2E_POSIX_ONLY("a stack limit is a POSIX resource limit");
  bool copied = false;
  for (uint64_t limit = 24 << 10; limit <= 128 << 10; limit += 4 << 10) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    if (!SmallProgramStarts({{RLIMIT_STACK, limit}})) continue;

    Options o = Dialogue(Console::kPipe, {"old.txt", "new.txt", "5"}, {{"old.txt", kShortOld}});
    o.limits = {{RLIMIT_STACK, limit}};
    o.timeout_seconds = 10;
    Result r = RunFixer(o);
    ASSERT_TRUE(r.harness_error.empty()) << r.harness_error;
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ", stderr " << Show(r.err);
    if (r.status == 0) {
      copied = true;
      EXPECT_EQ(r.files["new.txt"], kShortOldAt5);
    } else {
      EXPECT_EQ(r.err, "\r\nruntime error R6000\r\n- stack overflow\r\n") << "status " << r.status;
    }
  }
  EXPECT_TRUE(copied) << "no limit was large enough for a whole run";
}

// ---- Named pipes as the old and the new file ----------------------------------------

// A run that copies `records` lines of 98 letters to the FIFO new.fifo, which
// the test opens for reading (*reader) before the program starts.
Options ToNewFifo(Console console, int records, int* reader) {
  Options o = Dialogue(console, {"old.txt", "new.fifo", "y", "100"}, {{"old.txt", Lines98(records)}});
  o.setup = [reader](const std::string& dir) {
    MakeFifo(dir + "/new.fifo");
    *reader = open((dir + "/new.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  o.timeout_seconds = 10;
  return o;
}

class FifoTest : public ::testing::TestWithParam<Console> {};

// The writer comes once the program reads, writes everything and leaves: the
// program sees the end of the data.
TEST_P(FifoTest, OldFileIsCopiedToItsEnd) {
  const Console console = GetParam();
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe; Windows has none");
  Options o = Dialogue(console, {"old.fifo", "new.txt", "5"});
  o.setup = [](const std::string& dir) { MakeFifo(dir + "/old.fifo"); };
  o.timeout_seconds = 10;
  bool wrote = false;
  o.while_running = [&](pid_t, const std::string& dir) {
    int fd = WriterOnceRead(dir + "/old.fifo");
    if (fd < 0) return;
    const std::string old = kShortOld;
    wrote = write(fd, old.data(), old.size()) == static_cast<ssize_t>(old.size());
    close(fd);
  };
  Result r = RunFixer(o);
  ASSERT_TRUE(wrote) << "the program never opened the FIFO for reading";
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"new.txt", kShortOldAt5}}));
}

// A reader that stays receives every record, and the end when the program ends.
TEST_P(FifoTest, NewFileReaderReceivesTheRecords) {
  const Console console = GetParam();
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe; Windows has none");
  int reader = -1;
  Options o = ToNewFifo(console, 30, &reader);
  std::string got;
  bool ended = false;
  // The end: no writer left after the data came.
  o.while_running = [&](pid_t, const std::string&) { got = Drain(reader, std::string::npos, &ended); };
  Result r = RunFixer(o);
  if (reader >= 0) close(reader);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(got == Records98(30)) << got.size() << " bytes received";
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kStop)));
}

// The reader leaves after the first bytes: the next write fails and the run
// ends with the report.
TEST_P(FifoTest, NewFileReaderLeavingEndsTheRun) {
  const Console console = GetParam();
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe; Windows has none");
  int reader = -1;
  Options o = ToNewFifo(console, 2000, &reader);
  bool data_came = false;
  o.while_running = [&](pid_t, const std::string&) {
    data_came = WaitUntil([&] {
      int queued = 0;
      return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0;
    });
    close(reader);
    reader = -1;
  };
  Result r = RunFixer(o);
  if (reader >= 0) close(reader);
  ASSERT_TRUE(data_came);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6423", "WRITE", "new.fifo"));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kOverwrite, P::kLength},
                                             End::kFailAfterRead)));
}

INSTANTIATE_TEST_SUITE_P(Named, FifoTest, ::testing::Values(Console::kPipe, Console::kPty),
                         [](const auto& info) { return std::string(ConsoleName(info.param)); });

// ---- An old file from a pipe whose writer pauses -------------------------------------
//
// The writer of the FIFO stops at the marked offsets until the program has
// read every byte before them, so that a read of the program ends there: the
// new file must be that of the same bytes in a regular file.

struct PacedOldCase {
  const char* name;
  std::string data;
  std::vector<size_t> pauses;
};
void PrintTo(const PacedOldCase& c, std::ostream* os) { *os << c.name; }

std::vector<size_t> Offsets(size_t step, size_t end) {
  std::vector<size_t> at;
  for (size_t i = step; i < end; i += step) at.push_back(i);
  return at;
}

const std::string kLongLines = Letters(1000) + "\n" + Letters(30) + "\n" + Letters(2100) + "\nend\n";
const std::string kManyLines = Lines98(20) + "x\n\n  y  \n" + Lines98(20);

// Before: every pause closed the line it fell in, and a Ctrl-Z after a pause
// ended the copy.
const PacedOldCase kPacedOld[] = {
    {"InsideALine", "abc" "def\nline two\n", {3}},
    {"JustBeforeAnLf", "abc" "\nline two\n", {3}},
    {"JustBeforeACr", "abc" "\r\nline two\r\n", {3}},
    {"BeforeACtrlZInsideALine", "ab" "\x1a" "cd\nline three\n", {2}},
    {"BeforeACtrlZLine", "ab\n" "\x1a\nline three\n", {3}},
    {"InsideTheLastLineWithoutLf", "one\ntw" "o", {6}},
    {"AtLoadBoundaries", kLongLines, {1023, 1024, 1025, 2048, 3072}},
    {"EveryFewBytes", kManyLines, Offsets(97, kManyLines.size())},
};

class PacedOldFileTest : public ::testing::TestWithParam<PacedOldCase> {};

TEST_P(PacedOldFileTest, GivesTheCopyOfTheUnpacedBytes) {
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe; Windows has none");
  const PacedOldCase& c = GetParam();
  const std::vector<std::string> replies = {"old", "new.txt", "20"};
  Result reference = RunFixer(Dialogue(Console::kPipe, replies, {{"old", c.data}}));
  ASSERT_TRUE(ExitedWith(reference, 0));

  Options o = Dialogue(Console::kPipe, replies);
  o.setup = [](const std::string& dir) { MakeFifo(dir + "/old"); };
  o.timeout_seconds = 15;
  bool wrote = false;
  o.while_running = [&](pid_t, const std::string& dir) {
    int fd = WriterOnceRead(dir + "/old");
    if (fd < 0) return;
    size_t from = 0;
    wrote = true;
    for (size_t i = 0; i <= c.pauses.size() && wrote; ++i) {
      const size_t to = i < c.pauses.size() ? c.pauses[i] : c.data.size();
      wrote = write(fd, c.data.data() + from, to - from) == static_cast<ssize_t>(to - from);
      from = to;
      // Until the program has taken all of it.
      wrote = wrote && WaitUntilAllTaken(fd);
    }
    close(fd);
  };
  Result r = RunFixer(o);
  ASSERT_TRUE(wrote) << "the program did not read the FIFO";
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(Show(r.out), Show(reference.out));
  EXPECT_EQ(Show(r.files["new.txt"]), Show(reference.files["new.txt"]));
}

INSTANTIATE_TEST_SUITE_P(Pauses, PacedOldFileTest, ::testing::ValuesIn(kPacedOld),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
