// Pipes as scripts use them, and a run short of memory: a FIFO is one file
// under all its names, a FIFO that the caller holds both ways is written like
// any other, a FIFO or device with nothing to copy is left alone, a FIFO's
// side is reached through what the program holds (under a tight descriptor
// limit too, and when the FIFO is removed or replaced meanwhile), a pipe, FIFO
// or socket named by its descriptor gives the same run, the pacing of a
// pipe's writer never changes a run, a client that answers one prompt at a
// time is served, and under every data limit a run ends with a copy or a
// report, never a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/copy_model.h"
#include "tests/e2e/harness.h"
#include "tests/support/scratch_dir.h"

namespace e2e {
namespace {

using P = Prompt;
using model::CopyOf;
using Files = std::map<std::string, std::string>;

// ---- The old file's FIFO under another name ------------------------------------------
//
// Asked before any side of it is opened, the new name that reaches the old
// file's FIFO is the old file: the new name is asked for again, as for the
// same disk file under another name.

struct SameFifoCase {
  const char* name;
  const char* new_name;
  std::function<void(const std::string& dir)> make;  // after old.fifo is made
  bool inherited = false;  // the program inherits a read end of old.fifo as descriptor 5
};
void PrintTo(const SameFifoCase& c, std::ostream* os) { *os << c.name; }

// Before: each was taken for another file; the copy then wrote into the FIFO
// it read, and the run hung at its exit (or failed with F6421).
const SameFifoCase kSameFifo[] = {
    {"SymbolicLink", "link", [](const std::string& d) { symlink("old.fifo", (d + "/link").c_str()); }},
    {"HardLink", "hard", [](const std::string& d) { link((d + "/old.fifo").c_str(), (d + "/hard").c_str()); }},
    {"ADescriptorOfIt", "/proc/self/fd/5", [](const std::string&) {}, true},
    {"ADescriptorOfItInDevFd", "/dev/fd/5", [](const std::string&) {}, true},
    {"ThroughALinkToTheParent", "sub/up/old.fifo",
     [](const std::string& d) {
       mkdir((d + "/sub").c_str(), 0777);
       symlink("..", (d + "/sub/up").c_str());
     }},
};

class SameFifoTest : public ::testing::TestWithParam<SameFifoCase> {};

TEST_P(SameFifoTest, IsAskedForAgain) {
  E2E_POSIX_ONLY("FIFOs, links and /proc are POSIX names");
  const SameFifoCase& c = GetParam();
  Options o = Dialogue(Console::kPipe, {"old.fifo", c.new_name, "new.txt", "80"});
  int read_end = -1;
  o.setup = [&](const std::string& dir) {
    MakeFifo(dir + "/old.fifo");
    c.make(dir);
    if (c.inherited) {
      read_end = open((dir + "/old.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      o.inherited = {{5, read_end}};
    }
  };
  o.timeout_seconds = 10;
  bool wrote = false;
  o.while_running = [&](pid_t, const std::string& dir) {
    const int fd = WriterOnceRead(dir + "/old.fifo");
    if (fd < 0) return;
    const std::string data = Lines98(30);
    wrote = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // The writer stays until the program has read it all: a reader of the
    // program's own may come after this open.
    WaitUntilAllTaken(fd);
    close(fd);
  };
  Result r = RunFixer(o);
  if (read_end >= 0) close(read_end);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(Show(r.err), Show(""));
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kNew, P::kLength}, End::kStop)));
  EXPECT_TRUE(FileIs(r, "new.txt", CopyOf(Lines98(30), 80)));
}

INSTANTIATE_TEST_SUITE_P(Names, SameFifoTest, ::testing::ValuesIn(kSameFifo),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard input's FIFO, named as the old file, is read as CON: the FIFO's
// own name is then the old file too. Before: it was taken for another file,
// and the overwrite question took the next reply.
TEST(SameFifo, StandardInputsFifoReadAsTheOldFile) {
  E2E_POSIX_ONLY("FIFOs and /dev/stdin are POSIX names");
  Options o = Dialogue(Console::kPipe, {"/dev/stdin", "in.fifo", "new.txt", "20"});
  o.input += "r1\nr2\n";
  ThroughShell(o, "mkfifo in.fifo && exec 3<&0 && { cat <&3 >in.fifo & } && exec \"$0\" <in.fifo 3<&-");
  o.timeout_seconds = 10;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(Show(r.files["new.txt"]), Show("r1\r\nr2\r\n"));
}

// ---- A FIFO that the caller holds ---------------------------------------------------
//
// `exec 3<>new.fifo` (or `3<new.fifo`), with another program reading
// new.fifo: the program's descriptor 3 is its caller's, and the new file is
// written for that reader.

struct CallerHoldsCase {
  const char* name;
  int flags;  // of the caller's descriptor 3
};
void PrintTo(const CallerHoldsCase& c, std::ostream* os) { *os << c.name; }

// Before: the inherited descriptor was taken for a reader of the program's
// own, and the first write failed (F6421); the reader got nothing.
const CallerHoldsCase kCallerHolds[] = {
    {"BothWays", O_RDWR},
    {"ForReading", O_RDONLY | O_NONBLOCK},
};

class CallerHoldsFifoTest : public ::testing::TestWithParam<CallerHoldsCase> {};

TEST_P(CallerHoldsFifoTest, AnotherReaderGetsEveryRecord) {
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe");
  const CallerHoldsCase& c = GetParam();
  Options o = Dialogue(Console::kPipe, {"old.txt", "new.fifo", "y", "100"}, {{"old.txt", Lines98(30)}});
  o.timeout_seconds = 10;
  int held = -1, reader = -1;
  o.setup = [&](const std::string& dir) {
    MakeFifo(dir + "/new.fifo");
    reader = open((dir + "/new.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    held = open((dir + "/new.fifo").c_str(), c.flags | O_CLOEXEC);
    o.inherited = {{3, held}};
  };
  std::string got;
  o.while_running = [&](pid_t, const std::string&) { got = Drain(reader, Records98(30).size()); };
  Result r = RunFixer(o);
  for (int fd : {held, reader})
    if (fd >= 0) close(fd);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.err), Show(""));
  EXPECT_TRUE(got == Records98(30)) << got.size() << " bytes received";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CallerHoldsFifoTest, ::testing::ValuesIn(kCallerHolds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A FIFO or device as the new file, with nothing to copy --------------------------
//
// The end of an empty copy cuts a disk file that no write reached; a FIFO
// and a device by its path are left alone: the run stops, the FIFO's reader
// gets nothing, and the FIFO stays a FIFO.
TEST(NothingToCopy, LeavesAFifoOrADeviceAlone) {
  E2E_POSIX_ONLY("a FIFO and /dev/null are POSIX files");
  for (const char* name : {"new.fifo", "/dev/null"}) {
    SCOPED_TRACE(name);
    Options o = Dialogue(Console::kPipe, {"old.txt", name, "y", "80"}, {{"old.txt", "\x1a\n"}});
    int reader = -1;
    o.setup = [&](const std::string& d) {
      MakeFifo(d + "/new.fifo");
      reader = open((d + "/new.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    bool fifo = false;
    o.teardown = [&](const std::string& d) {
      struct stat st;
      fifo = stat((d + "/new.fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    Result r = RunFixer(o);
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO received a byte";
    if (reader >= 0) close(reader);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kStop)));
    EXPECT_TRUE(fifo);
    EXPECT_EQ(r.files, (Files{{"old.txt", "\x1a\n"}}));
  }
}

// ---- A FIFO under a tight descriptor limit --------------------------------------------
//
// While a FIFO waits for its first transfer, the program holds it by a
// placeholder and one spare descriptor, which the open of its side through
// the placeholder takes: one descriptor more than a disk file needs. Under a
// limit that leaves no room for the spare, a connection fails (F6417) before
// anything is written; never is the FIFO's side opened by its name.

// The smallest descriptor limit (ulimit -n) under which the copy between
// disk files goes through; 0 for none up to 64.
rlim_t LeastLimitForADiskCopy() {
  const Files disk = {{"old.txt", Lines98(30)}};
  for (rlim_t n = 3; n <= 64; ++n) {
    Options o = Dialogue(Console::kPipe, {"old.txt", "new.txt", "100"}, disk);
    o.limits = {{RLIMIT_NOFILE, n}};
    Result r = RunFixer(o);
    if (ExitedWith(r, 0) && r.files["new.txt"] == Records98(30)) return n;
  }
  return 0;
}

struct FifoLimitCase {
  const char* name;
  bool old_is_fifo;  // else the new file is the FIFO
};
void PrintTo(const FifoLimitCase& c, std::ostream* os) { *os << c.name; }

const FifoLimitCase kFifoLimits[] = {
    {"OldFileFifo", true},
    {"NewFileFifo", false},
};

class FifoLimitTest : public ::testing::TestWithParam<FifoLimitCase> {};

TEST_P(FifoLimitTest, NeedsOneSpareBesideWhatADiskFileNeeds) {
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe");
  const FifoLimitCase& c = GetParam();
  const rlim_t least = LeastLimitForADiskCopy();
  ASSERT_NE(least, 0u) << "no limit lets the disk copy through";
  for (const rlim_t limit : {least + 1, least}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    const bool room = limit > least;
    const Files disk = {{"old.txt", Lines98(30)}, {"keep.txt", "kept\n"}};
    Options o = c.old_is_fifo ? Dialogue(Console::kPipe, {"old.fifo", "keep.txt", "y", "100"}, disk)
                              : Dialogue(Console::kPipe, {"old.txt", "new.fifo", "y", "100"}, disk);
    o.limits = {{RLIMIT_NOFILE, limit}};
    o.timeout_seconds = 10;
    int reader = -1;
    o.setup = [&](const std::string& dir) {
      MakeFifo(dir + (c.old_is_fifo ? "/old.fifo" : "/new.fifo"));
      if (!c.old_is_fifo) reader = open((dir + "/new.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    std::string got;
    o.while_running = [&](pid_t, const std::string& dir) {
      if (!room) return;
      if (!c.old_is_fifo) {
        got = Drain(reader, Records98(30).size());
        return;
      }
      const int fd = WriterOnceRead(dir + "/old.fifo");
      if (fd < 0) return;
      const std::string data = Lines98(30);
      if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) ADD_FAILURE() << "short write";
      WaitUntilAllTaken(fd);
      close(fd);
    };
    Result r = RunFixer(o);
    if (reader >= 0) close(reader);
    if (room) {
      ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
      EXPECT_EQ(Show(r.err), Show(""));
      if (c.old_is_fifo) {
        EXPECT_TRUE(FileIs(r, "keep.txt", Records98(30)));
      } else {
        EXPECT_TRUE(got == Records98(30)) << got.size() << " bytes received";
      }
      continue;
    }
    ASSERT_TRUE(ExitedWith(r, 1));
    // The old FIFO's placeholder and spare take what the new file would use.
    EXPECT_TRUE(IsReport(r.err, "F6417", "OPEN", c.old_is_fifo ? "keep.txt" : "new.fifo"));
    EXPECT_EQ(r.files["keep.txt"], "kept\n");
    EXPECT_EQ(got, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FifoLimitTest, ::testing::ValuesIn(kFifoLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A FIFO that another program removes while the program holds it --------------
//
// The new file new.fifo is connected; before its first write, another program
// removes it, and may put a link named "new.fifo (deleted)" where it was
// (the text the system shows for the removed FIFO's descriptor): to another
// file, or to the old file (here standard input's FIFO, named /dev/stdin).
// Whatever its fate, the records reach the FIFO that was connected, under
// every descriptor limit that lets it connect; no other file receives a byte.

enum class Fate { kNothing, kRemoved, kLinkToAnother, kLinkToTheOld };
struct FifoFateCase {
  const char* name;
  Fate fate;
};
void PrintTo(const FifoFateCase& c, std::ostream* os) { *os << c.name; }

// Before: under the tightest limit the side was opened by the text of the
// placeholder's link: a removed FIFO ended with F6423 (its reader got
// nothing), and a planted link received the records with status 0.
const FifoFateCase kFifoFates[] = {
    {"Untouched", Fate::kNothing},
    {"Removed", Fate::kRemoved},
    {"RemovedForALinkToAnotherFile", Fate::kLinkToAnother},
    {"RemovedForALinkToTheOldFile", Fate::kLinkToTheOld},
};

// Whether process `pid` holds a descriptor of `path`.
bool Holds(pid_t pid, const std::string& path) {
  for (int fd = 3; fd < 64; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
    const ssize_t n = readlink(link, target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

// Whether process `pid` has ended (and waits to be reaped).
bool Ended(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(") ");
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

struct FateRun {
  Result r;
  bool held = false;   // the program held new.fifo before the fate
  std::string got;     // what the FIFO's reader received
};

// The run with standard input a FIFO (in.fifo) that the test writes: the
// replies /dev/stdin, new.fifo, y, 5; once the program holds new.fifo, the
// fate; then two records.
FateRun RunWithFate(Fate fate, rlim_t limit) {
  FateRun run;
  Options o;
  // Standard input is redirected before the limit is set, which the shell's
  // own redirection would not fit in.
  const std::string limited = limit ? "ulimit -n " + std::to_string(limit) + " && " : "";
  ThroughShell(o, "exec <in.fifo && " + limited + "exec \"$0\"");
  o.files = {{"victim.txt", "victim\n"}};
  o.timeout_seconds = 10;
  int reader = -1;
  o.setup = [&](const std::string& dir) {
    MakeFifo(dir + "/in.fifo");
    MakeFifo(dir + "/new.fifo");
    reader = open((dir + "/new.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  o.while_running = [&](pid_t pid, const std::string& dir) {
    const int in = WriterOnceRead(dir + "/in.fifo");
    if (in < 0) return;
    const std::string replies = Lines({"/dev/stdin", "new.fifo", "y", "5"});
    if (write(in, replies.data(), replies.size()) != static_cast<ssize_t>(replies.size())) ADD_FAILURE();
    WaitUntil([&] { return (run.held = Holds(pid, dir + "/new.fifo")) || Ended(pid); });
    if (run.held) {
      const std::string planted = dir + "/new.fifo (deleted)";
      if (fate != Fate::kNothing) unlink((dir + "/new.fifo").c_str());
      if (fate == Fate::kLinkToAnother) symlink("victim.txt", planted.c_str());
      if (fate == Fate::kLinkToTheOld) symlink("in.fifo", planted.c_str());
      // Under a limit without room for the FIFO's side the program ends at
      // its open, and the records find no reader: its run says so.
      const std::string records = "r1\nr2 \n";
      if (write(in, records.data(), records.size()) != static_cast<ssize_t>(records.size()) && !Ended(pid))
        ADD_FAILURE() << "the records could not be written";
    }
    close(in);
    if (run.held) run.got = Drain(reader, std::string("r1\r\nr2\r\n").size());
  };
  run.r = RunFixer(o);
  char byte;
  while (reader >= 0 && read(reader, &byte, 1) == 1) run.got += byte;
  if (reader >= 0) close(reader);
  return run;
}

class FifoFateTest : public ::testing::TestWithParam<FifoFateCase> {};

TEST_P(FifoFateTest, TheRecordsReachTheFifoConnected) {
  E2E_POSIX_ONLY("a FIFO in the file system is a POSIX named pipe");
  const FifoFateCase& c = GetParam();
  const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kOverwrite, P::kLength};
  // The tightest limit under which the untouched FIFO takes the copy; under
  // the one below it the FIFO is refused at its open, before any byte.
  rlim_t tightest = 0;
  FateRun below;
  for (rlim_t n = 3; n <= 16 && !tightest; ++n) {
    FateRun run = RunWithFate(Fate::kNothing, n);
    if (ExitedWith(run.r, 0) && run.got == "r1\r\nr2\r\n") tightest = n;
    else below = std::move(run);
  }
  ASSERT_NE(tightest, 0u) << "no limit lets the copy into the FIFO through";
  EXPECT_TRUE(ExitedWith(below.r, 1)) << "limit " << tightest - 1;
  EXPECT_TRUE(IsReport(below.r.err, "F6417", "OPEN", "new.fifo")) << "limit " << tightest - 1;
  EXPECT_EQ(Show(below.got), Show(""));
  EXPECT_EQ(below.r.files, (Files{{"victim.txt", "victim\n"}}));

  for (const rlim_t limit : {rlim_t{0}, tightest}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    FateRun run = RunWithFate(c.fate, limit);
    EXPECT_TRUE(run.held) << "the program never held new.fifo";
    ASSERT_TRUE(ExitedWith(run.r, 0)) << Show(run.r.err);
    EXPECT_EQ(Show(run.r.err), Show(""));
    EXPECT_EQ(Show(run.r.out), Show(ExpectedStdout(false, prompts, End::kStop)));
    EXPECT_EQ(Show(run.got), Show("r1\r\nr2\r\n"));
    EXPECT_EQ(run.r.files, (Files{{"victim.txt", "victim\n"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Fates, FifoFateTest, ::testing::ValuesIn(kFifoFates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A pipe, a FIFO or a socket by the name of a descriptor ----------------------
//
// Standard input, standard output or an inherited descriptor 9 is a pipe, a
// FIFO or one end of a socketpair; the old or new name is the name of that
// descriptor. Each kind gives the same run.

enum class Channel { kPipe, kFifo, kSocket };
const Channel kChannels[] = {Channel::kPipe, Channel::kFifo, Channel::kSocket};
const char* ChannelName(Channel c) {
  return c == Channel::kPipe ? "pipe" : c == Channel::kFifo ? "FIFO" : "socket";
}

// Where the named descriptor goes.
enum class Role { kStdinOld, kInheritedOld, kInheritedNew, kStdoutNew };
struct DescriptorNameCase {
  const char* name;
  Role role;
  const char* file_name;  // the old or new name given
};
void PrintTo(const DescriptorNameCase& c, std::ostream* os) { *os << c.name; }

// Before: through a socket each ended with F6416 OPEN "file not found",
// status 1 (the new names after the overwrite question).
const DescriptorNameCase kDescriptorNames[] = {
    {"DevStdin", Role::kStdinOld, "/dev/stdin"},
    {"DevFd0", Role::kStdinOld, "/dev/fd/0"},
    {"ProcSelfFd0", Role::kStdinOld, "/proc/self/fd/0"},
    {"OldDevFd9", Role::kInheritedOld, "/dev/fd/9"},
    {"NewDevFd9", Role::kInheritedNew, "/dev/fd/9"},
    {"DevStdout", Role::kStdoutNew, "/dev/stdout"},
};

// The program's and the test's end of a channel of kind `c` in `dir`;
// `to_program`: the program reads it. False when it cannot be made.
bool MakeChannel(Channel c, const std::string& dir, bool to_program, int* program, int* test) {
  int ends[2];
  if (c == Channel::kSocket) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    *program = ends[0];
    *test = ends[1];
    return true;
  }
  if (c == Channel::kPipe) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    *program = to_program ? ends[0] : ends[1];
    *test = to_program ? ends[1] : ends[0];
    return true;
  }
  const std::string fifo = dir + "/channel.fifo";
  if (!MakeFifo(fifo)) return false;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  fcntl(reader, F_SETFL, 0);
  unlink(fifo.c_str());
  *program = to_program ? reader : writer;
  *test = to_program ? writer : reader;
  return reader >= 0 && writer >= 0;
}

struct ChannelRun {
  Result r;
  std::string got;  // what the test's end received
};

ChannelRun RunOnChannel(const DescriptorNameCase& c, Channel channel) {
  const std::string replies_old = Lines({c.file_name, "new.txt", "5"});
  const std::string replies_new = Lines({"old.txt", c.file_name, "y", "5"});
  const std::string records = "r1\nr2   x\n";
  const bool to_program = c.role == Role::kStdinOld || c.role == Role::kInheritedOld;
  Options o;
  o.console = Console::kPipe;
  o.input = c.role == Role::kStdinOld ? "" : c.role == Role::kInheritedOld ? replies_old : replies_new;
  o.files = {{"old.txt", "abc  \nde\n"}};
  o.timeout_seconds = 10;
  int program = -1, test = -1;
  o.setup = [&](const std::string& dir) {
    if (!MakeChannel(channel, dir, to_program, &program, &test)) ADD_FAILURE() << "no " << ChannelName(channel);
    const int number = c.role == Role::kStdinOld ? 0 : c.role == Role::kStdoutNew ? 1 : 9;
    o.inherited = {{number, program}};
  };
  ChannelRun run;
  o.while_running = [&](pid_t, const std::string&) {
    if (to_program) {
      const std::string bytes = (c.role == Role::kStdinOld ? replies_old : "") + records;
      if (write(test, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
      if (channel == Channel::kSocket) shutdown(test, SHUT_WR);
      else close(test), test = -1;
      return;
    }
    // The test's copy of the program's end stays open: the bytes are read
    // until the program's are all there.
    const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kOverwrite, P::kLength};
    const size_t want = (c.role == Role::kStdoutNew ? ExpectedStdout(false, prompts, End::kStop).size() : 0) + 9;
    run.got = Drain(test, want);
  };
  run.r = RunFixer(o);
  for (int fd : {program, test})
    if (fd >= 0) close(fd);
  return run;
}

class DescriptorNameTest : public ::testing::TestWithParam<DescriptorNameCase> {};

TEST_P(DescriptorNameTest, EveryKindOfChannelGivesTheSameRun) {
  E2E_POSIX_ONLY("/dev/stdin, /dev/fd and socketpairs are POSIX names and services");
  const DescriptorNameCase& c = GetParam();
  const ChannelRun pipe = RunOnChannel(c, Channel::kPipe);
  ASSERT_TRUE(ExitedWith(pipe.r, 0)) << Show(pipe.r.err);
  EXPECT_EQ(Show(pipe.r.err), Show(""));
  // The records, to the new file or to the test's end.
  const bool reads = c.role == Role::kStdinOld || c.role == Role::kInheritedOld;
  const std::string copy = reads ? "r1\r\nr2\r\n" : "abc\r\nde\r\n";
  const std::string& received = reads ? pipe.r.files.at("new.txt") : pipe.got;
  EXPECT_NE(received.find(copy), std::string::npos) << Show(received);
  for (Channel channel : kChannels) {
    SCOPED_TRACE(ChannelName(channel));
    const ChannelRun run = RunOnChannel(c, channel);
    ASSERT_TRUE(ExitedWith(run.r, 0)) << Show(run.r.err);
    EXPECT_EQ(Show(run.r.out), Show(pipe.r.out));
    EXPECT_EQ(Show(run.r.err), Show(pipe.r.err));
    EXPECT_EQ(Show(run.got), Show(pipe.got));
    EXPECT_EQ(run.r.files, pipe.r.files);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DescriptorNameTest, ::testing::ValuesIn(kDescriptorNames),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The same bytes at once and paced --------------------------------------------------
//
// The writer of standard input's pipe stops at the marked offsets until the
// program has read everything before them. A console piece from a pipe is
// one line, as a typed line is, so the run is that of the same bytes at once:
// standard output, standard error, status and files.

struct PacedCase {
  const char* name;
  std::string input;
  std::vector<size_t> pauses;
  Files files;
};
void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

const std::string kStdinCtrlZ = "/dev/stdin\npa\n80\nab\x1a\r\nnext\n";
const std::string kOverwriteCtrlZ = "in.txt\nnx\ny\x1a\r\n80\n";
const std::string kStdinRecords = "/dev/stdin\nout.txt\n20\none\n\x1a\r\ntwo\n";
const std::string kBlankName = std::string("\0\nin.txt\nout.txt\n10\n", 20);
const std::string kLongReply = "in.txt" + std::string(200, ' ') + "\nout.txt\n10\n";

// Before: the Ctrl-Z rule looked at the third-last byte of whatever one read
// returned, so a line ending in Ctrl-Z CR LF ended the data only when it came
// last in a read: the copy of "ab^Z" and "next" at once, an empty file when
// paced; the overwrite answer taken at once, F6501 when paced.
const PacedCase kPaced[] = {
    {"BeforeAndAfterACtrlZLineOfTheOldFile", kStdinCtrlZ, {17, 22}, {}},
    {"BeforeACtrlZLineOfTheOldFile", kStdinCtrlZ, {17}, {}},
    {"AfterACtrlZLineOfTheOldFile", kStdinCtrlZ, {22}, {}},
    {"AroundACtrlZAnswer", kOverwriteCtrlZ, {10, 14}, {{"in.txt", kShortOld}, {"nx", "x\n"}}},
    {"BeforeACtrlZAnswer", kOverwriteCtrlZ, {10}, {{"in.txt", kShortOld}, {"nx", "x\n"}}},
    {"BetweenTheRepliesAndTheRecords", kStdinRecords, {22}, {}},
    {"AroundACtrlZRecord", kStdinRecords, {26, 29}, {}},
    {"InsideAReply", "in.txt\nou" "t.txt\n10\n", {9}, {{"in.txt", kShortOld}}},
    {"InsideTheNameReply", kBlankName, {5, 10}, {{"in.txt", kShortOld}}},
    {"InsideALongReply", kLongReply, {100, 140}, {{"in.txt", kShortOld}}},
};

class PacedStdinTest : public ::testing::TestWithParam<PacedCase> {};

TEST_P(PacedStdinTest, GivesTheRunOfTheSameBytesAtOnce) {
  E2E_POSIX_ONLY("/dev/stdin is a POSIX name, and the pacing is the POSIX harness's");
  const PacedCase& c = GetParam();
  Options o;
  o.console = Console::kPipe;
  o.input = c.input;
  o.files = c.files;
  o.timeout_seconds = 10;
  Result at_once = RunFixer(o);
  ASSERT_TRUE(at_once.exited) << "signal " << at_once.signal;
  o.pauses = c.pauses;
  Result paced = RunFixer(o);
  ASSERT_TRUE(ExitedWith(paced, at_once.status)) << Show(paced.err);
  EXPECT_EQ(Show(paced.out), Show(at_once.out));
  EXPECT_EQ(Show(paced.err), Show(at_once.err));
  EXPECT_EQ(paced.files, at_once.files);
}

INSTANTIATE_TEST_SUITE_P(Pauses, PacedStdinTest, ::testing::ValuesIn(kPaced),
                         [](const auto& info) { return std::string(info.param.name); });

// The line of a Ctrl-Z record from a pipe is the end of the data: the copy
// ends before it, however the bytes come.
TEST(PacedStdin, ACtrlZLineEndsTheOldFile) {
  E2E_POSIX_ONLY("/dev/stdin is a POSIX name");
  Options o = Dialogue(Console::kPipe, {"/dev/stdin", "out.txt", "20"});
  o.input += "one\nab\x1a\r\ntwo\n";
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.files["out.txt"]), Show("one\r\n"));
}

// ---- A client that answers one prompt at a time ------------------------------------------
//
// It writes a reply only once the prompt for it has come, so the program must
// answer each line as it comes, without waiting for more.

struct Exchange {
  std::string prompt;  // shown before the reply is written
  std::string reply;   // written with its LF
};

// Runs the program in `dir` with standard input and output on pipes of the
// test; false when a prompt does not come within the bound. *out: all of
// standard output, *status the exit status.
bool Converse(const std::string& dir, const std::vector<Exchange>& exchanges, std::string* out, int* status) {
  int in[2], from[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(from, O_CLOEXEC) != 0) return false;
  const std::string program = TheTarget().program;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(from[1], 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(from[1]);
  bool answered = pid > 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto read_some = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{from[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(from[0], buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
    return true;
  };
  for (const Exchange& e : exchanges) {
    const size_t from_here = out->size();
    while (answered && out->find(e.prompt, from_here) == std::string::npos) answered = read_some();
    const std::string line = e.reply + "\n";
    answered = answered && write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  while (answered && read_some()) {
  }
  close(in[1]);
  close(from[0]);
  if (pid > 0) {
    if (!answered) kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  return answered || out->find(kStopText) != std::string::npos;
}

TEST(OnePromptAtATime, EachReplyIsAnsweredAsItComes) {
  E2E_POSIX_ONLY("the client is a POSIX process of the test");
  const std::string dir = scratch::MakeDir("fixer-client");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(WriteFileBytes(dir + "/in.txt", kShortOld));
  std::string out;
  int status = -1;
  const bool served = Converse(dir,
                               {{PromptText(P::kOld), std::string(1, '\0')},
                                {"UNIT 10? ", "in.txt"},
                                {PromptText(P::kNew), "out.txt"},
                                {PromptText(P::kLength), "5"}},
                               &out, &status);
  const std::string copy = ReadFileBytes(dir + "/out.txt");
  scratch::RemoveDir(dir);
  ASSERT_TRUE(served) << "a prompt never came: " << Show(out);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(kStopText), std::string::npos) << Show(out);
  EXPECT_EQ(Show(copy), Show(kShortOldAt5));
}

// ---- Every data limit around the start-up's needs ----------------------------------------
//
// At the lowest data limit under which the whole copy runs, the environment
// grows in small steps, so that the heap runs out at every point of the run
// in turn: the copy, a failure report (F6700), or a start-up report, and never
// a signal. The language's run-time has no memory of its own left under such a
// limit: a raise must not need the heap that has just run out.

struct HeapEdgeCase {
  const char* name;
  bool large;  // AddLargeEnvironment
};
void PrintTo(const HeapEdgeCase& c, std::ostream* os) { *os << c.name; }

const HeapEdgeCase kHeapEdges[] = {
    {"SmallEnvironment", false},
    {"LargeEnvironment", true},
};

Options UnderDataLimit(bool large, uint64_t limit, size_t extra) {
  Options o = Dialogue(Console::kPipe, {"old.txt", "new.txt", "5"}, {{"old.txt", kShortOld}});
  if (large) AddLargeEnvironment(o);
  o.env.push_back({"FIXER_TEST_EXTRA", std::string(extra, 'x')});
  o.limits = {{RLIMIT_DATA, limit}};
  o.timeout_seconds = 10;
  return o;
}

bool IsCopy(const Result& r) {
  return r.exited && r.status == 0 && r.err.empty() && r.files == Files{{"old.txt", kShortOld}, {"new.txt", kShortOldAt5}};
}

class HeapEdgeTest : public ::testing::TestWithParam<HeapEdgeCase> {};

// Before: at some sizes the raise of F6700 found no memory for itself, and
// the run ended by SIGABRT ("terminate called without an active exception").
TEST_P(HeapEdgeTest, EveryRunEndsWithACopyOrAReport) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory needs no limit";
  E2E_POSIX_ONLY("a data limit is a POSIX resource limit");
  const HeapEdgeCase& c = GetParam();
  // The lowest limit, in steps of a page, under which the copy runs.
  uint64_t limit = 0;
  for (uint64_t coarse = 64 << 10; coarse <= (8u << 20) && !limit; coarse += 64 << 10) {
    if (!IsCopy(RunFixer(UnderDataLimit(c.large, coarse, 0)))) continue;
    for (limit = coarse - (60 << 10); !IsCopy(RunFixer(UnderDataLimit(c.large, limit, 0))); limit += 4 << 10) {
    }
  }
  ASSERT_NE(limit, 0u) << "no limit was large enough for a whole run";
  SCOPED_TRACE("limit " + std::to_string(limit));
  bool reported = false, started = true;
  for (size_t extra = 0; extra <= (16u << 10) && started; extra += 16) {
    SCOPED_TRACE("extra " + std::to_string(extra));
    Result r = RunFixer(UnderDataLimit(c.large, limit, extra));
    ASSERT_TRUE(r.harness_error.empty()) << r.harness_error;
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ", stderr " << Show(r.err);
    if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) break;
    if (IsCopy(r)) continue;
    if (r.status == 255) {
      EXPECT_TRUE(IsStartupSpaceReport(r.err, true)) << Show(r.err);
      started = false;
    } else {
      ASSERT_EQ(r.status, 1) << Show(r.err);
      EXPECT_EQ(r.err.find("\r\nrun-time error F6700"), 0u) << Show(r.err);
      reported = true;
    }
  }
  EXPECT_FALSE(started) << "the environment never grew past the start-up's room";
  (void)reported;
}

INSTANTIATE_TEST_SUITE_P(Limits, HeapEdgeTest, ::testing::ValuesIn(kHeapEdges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
