// Runs in the surroundings that pipelines, scripts and other programs give the
// fixer: a pipe or FIFO that the program itself reads, named again as a file
// (standard input among them), FIFOs and inherited pipes whose other side is
// held in every way, a terminal left in character mode by the program before
// (also one that hangs up in the middle of a line), and standard handles that
// another process made non-blocking. None of them may hang, write what was
// not asked for, lose bytes, or take a cut reply for an answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <atomic>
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

// ---- A pipe or FIFO that the program itself reads ---------------------------------
//
// Named again as the new file, such a pipe has a reader, but the reader is the
// program: what it wrote would fill the pipe while nobody else reads it, or
// come back as its own input. A descriptor's name gives the side it holds, so
// that the writes are refused; the old file's FIFO under another name is the
// old file, and the new name is asked for again. Opened by name for reading,
// such a pipe is read like any pipe.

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
    // Before: the link was taken for another file, and its first write
    // failed (F6421); by a link to the FIFO in a pipe of its own, the run
    // hung at its exit.
    {"NewNameLinksToOldFifo", {"old.fifo", "link", "new.txt", "100"}, "", {}, true, 0, "", "",
     {P::kOld, P::kNew, P::kNew, P::kLength}, End::kStop, {{"new.txt", Records98(20)}}},
    // Before: the write side was opened, and the first read failed (F6500).
    {"OldNameIsStandardInput", {"/dev/stdin", "new.txt", "5"}, kShortOld, {}, false, 0, "", "",
     {P::kOld, P::kNew, P::kLength}, End::kStop, {{"new.txt", kShortOldAt5}}},
};

// ---- Standard input named as the old file ------------------------------------------
//
// Its records are the lines that follow the last reply, read through the same
// buffered stream as the replies, however the bytes come: all at once, or
// with the writer pausing anywhere. A FIFO that standard input reads is the
// same pipe under a name of its own.

std::string Numbers(int from, int to, const char* end = "\n") {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + end;
  return s;
}

struct StdinOldCase {
  const char* name;
  const char* old_name;
  bool fifo;  // standard input is the FIFO in.fifo, fed from the replies' pipe
  std::vector<size_t> pauses;  // offsets into the data after the replies
};
void PrintTo(const StdinOldCase& c, std::ostream* os) { *os << c.name; }

// Before: the replies' 132-byte pieces had taken the first lines, and the
// old file read on from the pipe behind them: lines were lost.
const StdinOldCase kStdinOld[] = {
    {"DevStdinAtOnce", "/dev/stdin", false, {}},
    {"DevFd0AtOnce", "/dev/fd/0", false, {}},
    {"ProcSelfFd0AtOnce", "/proc/self/fd/0", false, {}},
    {"TheFifoOfStandardInput", "in.fifo", true, {}},
    {"DevStdinWriterPauses", "/dev/stdin", false, {1, 5, 100, 131, 132, 133}},
};

class StdinOldTest : public ::testing::TestWithParam<StdinOldCase> {};

TEST_P(StdinOldTest, RecordsStartAfterTheLastReply) {
  E2E_POSIX_ONLY("/dev/stdin, /dev/fd and FIFOs are POSIX names");
  const StdinOldCase& c = GetParam();
  const std::string data = Numbers(1, 100);
  Options o = Dialogue(Console::kPipe, {c.old_name, "new.txt", "20"});
  for (size_t at : c.pauses) o.pauses.push_back(o.input.size() + at);
  o.input += data;
  o.timeout_seconds = 15;
  if (c.fifo) {
    ThroughShell(o, "mkfifo in.fifo && exec 3<&0 && { cat <&3 >in.fifo & } && exec \"$0\" <in.fifo 3<&-");
  }
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(Show(r.err), Show(""));
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(Show(r.files["new.txt"]), Show(Numbers(1, 100, "\r\n")));
}

INSTANTIATE_TEST_SUITE_P(Runs, StdinOldTest, ::testing::ValuesIn(kStdinOld),
                         [](const auto& info) { return std::string(info.param.name); });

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
      MakeFifo(dir + "/old.fifo");
      symlink("old.fifo", (dir + "/link").c_str());
    };
    o.while_running = [](pid_t, const std::string& dir) {
      // The writer comes once the program reads the FIFO; the data fit the
      // pipe, so the write never waits for the program.
      int fd = WriterOnceRead(dir + "/old.fifo");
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

// ---- Every pipe opened in the direction it is used -------------------------------
//
// The old file reads its pipe and the new file writes its pipe, however the
// other side is held: by a peer waiting in open, by a peer that holds both
// sides, by a peer that comes later, or as a descriptor the program inherits.
// A pipe whose only reader is the program is never written.

enum class Peer {
  kOldFifoWriterWaitsInOpen,  // old.fifo; the peer's writing open waits for the program
  kOldFifoHeldBothWays,       // old.fifo; the peer holds both sides, writes, and leaves when all is read
  kOldInheritedReadEnd,       // the program's descriptor 3 reads a pipe filled and closed by the peer
  kNewFifoReaderWaitsInOpen,  // new.fifo; the peer's reading open waits for the program
  kNewFifoReaderComesLater,   // new.fifo; the peer opens it once the program holds it
  kNewFifoHeldBothWays,       // new.fifo; the peer holds both sides and reads
  kNewInheritedWriteEnd,      // the program's descriptor 4 writes a pipe that the peer reads
  kNewInheritedReadEnd,       // the program's descriptor 3 reads a pipe that nobody writes
};

struct DirectionCase {
  const char* name;
  Peer peer;
  const char* old_name;
  const char* new_name;
  int status;
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

const DirectionCase kDirections[] = {
    {"OldFifoWriterWaitsInOpen", Peer::kOldFifoWriterWaitsInOpen, "old.fifo", "new.txt", 0},
    // Before: the write side was opened, and the first read failed (F6500).
    {"OldFifoHeldBothWays", Peer::kOldFifoHeldBothWays, "old.fifo", "new.txt", 0},
    {"OldDevFd3", Peer::kOldInheritedReadEnd, "/dev/fd/3", "new.txt", 0},
    {"OldProcSelfFd3", Peer::kOldInheritedReadEnd, "/proc/self/fd/3", "new.txt", 0},
    {"NewFifoReaderWaitsInOpen", Peer::kNewFifoReaderWaitsInOpen, "old.txt", "new.fifo", 0},
    // Before: the program waited in open for a writer, for ever.
    {"NewFifoReaderComesLater", Peer::kNewFifoReaderComesLater, "old.txt", "new.fifo", 0},
    {"NewFifoHeldBothWays", Peer::kNewFifoHeldBothWays, "old.txt", "new.fifo", 0},
    {"NewDevFd4", Peer::kNewInheritedWriteEnd, "old.txt", "/dev/fd/4", 0},
    {"NewProcSelfFd4", Peer::kNewInheritedWriteEnd, "old.txt", "/proc/self/fd/4", 0},
    // Before: the records went into the program's own pipe until it was full,
    // and the run hung.
    {"NewDevFd3ReadByTheProgramOnly", Peer::kNewInheritedReadEnd, "old.txt", "/dev/fd/3", 1},
};

bool Old(Peer p) {
  return p == Peer::kOldFifoWriterWaitsInOpen || p == Peer::kOldFifoHeldBothWays || p == Peer::kOldInheritedReadEnd;
}

// Whether the process `pid` holds a descriptor of `path`.
bool Holds(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[PATH_MAX];
    ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && path == std::string(target, static_cast<size_t>(n))) return true;
  }
  return false;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class PipeDirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(PipeDirectionTest, OldFileReadsNewFileWrites) {
  E2E_POSIX_ONLY("FIFOs and /dev/fd are POSIX names");
  const DirectionCase& c = GetParam();
  const int records = c.status == 0 ? 30 : 2000;  // 2000: more than a pipe holds
  const std::string data = Lines98(records), copy = Records98(records);
  Options o = Dialogue(Console::kPipe, {c.old_name, c.new_name, "y", "100"});
  if (Old(c.peer)) o.input = Lines({c.old_name, c.new_name, "100"});
  else o.files = {{"old.txt", data}};
  o.timeout_seconds = 15;
  int ends[2] = {-1, -1};  // the pipe of an inherited descriptor
  int held = -1;           // the peer's both-ways descriptor of the FIFO
  std::string got;         // what the peer received of the new file
  const char* fifo = Old(c.peer) ? "old.fifo" : "new.fifo";
  o.setup = [&](const std::string& dir) {
    const std::string path = dir + "/" + fifo;
    switch (c.peer) {
      case Peer::kOldInheritedReadEnd:
        if (pipe2(ends, O_CLOEXEC) == 0) {
          EXPECT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
          CloseFd(ends[1]);
          o.inherited = {{3, ends[0]}};
        }
        break;
      case Peer::kNewInheritedWriteEnd:
        if (pipe2(ends, O_CLOEXEC) == 0) o.inherited = {{4, ends[1]}};
        break;
      case Peer::kNewInheritedReadEnd:
        if (pipe2(ends, O_CLOEXEC) == 0) o.inherited = {{3, ends[0]}};
        break;
      case Peer::kOldFifoHeldBothWays:
        MakeFifo(path);
        held = open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(write(held, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        break;
      case Peer::kNewFifoHeldBothWays:
        MakeFifo(path);
        held = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        break;
      default:
        MakeFifo(path);
    }
  };
  o.while_running = [&](pid_t pid, const std::string& dir) {
    const std::string path = dir + "/" + fifo;
    // A peer that waits in open is let go by an open of its own when the
    // program never comes.
    auto waiting_open = [&](int flags) {
      std::atomic<int> fd{-2};
      std::thread opener([&] { fd = open(path.c_str(), flags | O_CLOEXEC); });
      if (!WaitUntil([&] { return fd != -2; })) close(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
      opener.join();
      return fd.load();
    };
    switch (c.peer) {
      case Peer::kOldFifoWriterWaitsInOpen: {
        int fd = waiting_open(O_WRONLY);
        EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        CloseFd(fd);
        break;
      }
      case Peer::kOldFifoHeldBothWays:
        WaitUntilAllTaken(held);
        CloseFd(held);
        break;
      case Peer::kOldInheritedReadEnd:
      case Peer::kNewInheritedReadEnd:
        CloseFd(ends[0]);
        break;
      case Peer::kNewInheritedWriteEnd:
        CloseFd(ends[1]);
        got = Drain(ends[0], copy.size() + 1);
        break;
      case Peer::kNewFifoReaderWaitsInOpen: {
        int fd = waiting_open(O_RDONLY);
        got = Drain(fd, copy.size() + 1);
        CloseFd(fd);
        break;
      }
      case Peer::kNewFifoReaderComesLater: {
        WaitUntil([&] { return Holds(pid, path); }, 5);
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        got = Drain(fd, copy.size() + 1);
        CloseFd(fd);
        break;
      }
      case Peer::kNewFifoHeldBothWays:
        got = Drain(held, copy.size());
        CloseFd(held);
        break;
    }
  };
  Result r = RunFixer(o);
  for (int fd : {ends[0], ends[1], held}) CloseFd(fd);
  ASSERT_TRUE(ExitedWith(r, c.status));
  if (c.status == 0) {
    EXPECT_EQ(Show(r.err), Show(""));
    if (Old(c.peer)) EXPECT_TRUE(FileIs(r, "new.txt", copy));
    else EXPECT_TRUE(got == copy) << got.size() << " bytes received";
  } else {
    EXPECT_TRUE(IsReport(r.err, "F6421", "WRITE", c.new_name));
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PipeDirectionTest, ::testing::ValuesIn(kDirections),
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
  ThroughShell(o, std::string("stty ") + c.mode + " && exec \"$0\"");
  o.input = c.typed;
  o.files = {{"in.txt", kShortOld}};
  o.timeout_seconds = 15;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kShortOld}, {"out.txt", kShortOldAt5}}));
}

INSTANTIATE_TEST_SUITE_P(Terminal, CharacterModeTest, ::testing::ValuesIn(kCharacterMode),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that the terminal ends by hanging up, before Enter, is no reply: the
// run ends as the same keys end it in line mode, and no file is made. Nor is
// it the end of the old file CON during a copy: the run ends with the same
// report and status as in line mode, the lines before it in the new file. The
// terminal hangs up once the program has asked for the line and read the keys.

struct HangUpCase {
  const char* name;
  const char* mode;   // the stty settings
  std::string typed;  // the keys before the hang-up
  Prompt last;        // the question whose reply is cut, or the last one before a copy from CON
  const char* copied = nullptr;  // the new file nh of a copy from CON, as the hang-up leaves it
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

// Before: the keys typed so far were taken as the reply: the record length
// 4 (and the copy ran, status 0), or the name of the old file less its last
// two characters.
const HangUpCase kHangUps[] = {
    {"LengthLineEditingOff", "-icanon min 1 time 0", "in.txt\nout.txt\n4", P::kLength},
    {"LengthRaw", "raw", "in.txt\rout.txt\r4", P::kLength},
    {"FileNameLineEditingOff", "-icanon min 1 time 0", std::string("\0\nin.txt4", 9), P::kOld},
    {"FileNameRaw", "raw", std::string("\0\rin.txt4", 9), P::kOld},
    // Before: the hang-up was the end of the old file, and the run ended
    // with the stop, status 0.
    {"CopyFromConLineEditingOff", "-icanon min 1 time 0", "CON\nnh\n80\nr1\npart", P::kLength, "r1\r\n"},
    {"CopyFromConRaw", "raw", "CON\rnh\r80\rr1\rpart", P::kLength, "r1\r\n"},
};

Result RunHangingUp(const char* mode, const std::string& typed, Prompt last) {
  Options o;
  o.console = Console::kPty;
  ThroughShell(o, std::string("trap '' HUP; stty ") + mode + " && exec \"$0\"");
  o.input = typed;
  o.hang_up_after = last == P::kOld ? "UNIT 10? " : PromptText(last);
  o.files = {{"in.txt", kShortOld}, {"in.tx", kShortOld}};
  o.timeout_seconds = 15;
  return RunFixer(o);
}

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpTest, EndsTheRunAsInLineMode) {
  E2E_POSIX_ONLY("the POSIX build reads the terminal itself");
  const HangUpCase& c = GetParam();
  std::string line_mode_keys = c.typed;
  for (char& k : line_mode_keys) k = k == '\r' ? '\n' : k;
  Result expected = RunHangingUp("icanon", line_mode_keys, c.last);
  ASSERT_TRUE(ExitedWith(expected, 1));
  ASSERT_EQ(expected.files.size(), c.copied ? 3u : 2u) << "line mode made a file";
  if (c.copied) {
    ASSERT_EQ(Show(expected.files["nh"]), Show(c.copied));
  }

  Result r = RunHangingUp(c.mode, c.typed, c.last);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_EQ(r.files, expected.files);
  // The same statement fails, as a failed read (F6500), in either mode:
  // whether the read was waiting when the hang-up came (it fails) or came
  // after it (0 bytes from a terminal that says it has hung up).
  const std::string statement = c.last == P::kOld ? "OPEN" : "READ", name = c.last == P::kOld ? "" : "CON";
  EXPECT_TRUE(IsReport(expected.err, "F6500", statement, name)) << Show(expected.err);
  EXPECT_TRUE(IsReport(r.err, "F6500", statement, name)) << Show(r.err);
}

INSTANTIATE_TEST_SUITE_P(Terminal, HangUpTest, ::testing::ValuesIn(kHangUps),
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
  Options o = Dialogue(Console::kPipe, {"in.txt", "out.txt", "5"}, {{"in.txt", kShortOld}});
  ThroughShell(o, "dd iflag=nonblock count=0 status=none && exec \"$0\"");
  o.pauses = {2, 9, 16};  // inside each reply: the rest comes once the pipe is empty
  o.timeout_seconds = 15;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.out), Show(ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.files, (Files{{"in.txt", kShortOld}, {"out.txt", kShortOldAt5}}));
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
