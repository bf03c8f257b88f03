// Whole runs at the edges of the dialogue: device names as the new file,
// console records written through the console alias, the empty-name rule
// with arguments and prompts, names the path rules refuse, the console's
// Ctrl-Z rule on redirected replies, and files the system refuses to write
// (a read-only mount, a file the user may not read).
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using P = Prompt;

const std::string kNl = "\r\n";
std::string Shown(Prompt p) { return PromptText(p); }

// Standard output of the prompts old, new, overwrite and length, up to and
// including what the length reply's read writes: with one console the read's
// CR LF ends the line; with two the line stays open.
std::string FourPrompts(bool one) {
  std::string s;
  for (Prompt p : {P::kOld, P::kNew, P::kOverwrite, P::kLength}) {
    s += (one || p == P::kOld ? "" : kNl) + kNl + Shown(p);
    if (one) s += kNl;
  }
  return s;
}

// ---- Device names as the new file --------------------------------------------

// The old file's records go to the device. ERR is standard error: the records
// are console records there (first character carriage control), and the close
// at exit ends the open line. USER and con.txt are the console itself: the
// records are shown between the last reply and the stop. NUL swallows them.
struct DeviceCase {
  const char* name;
  const char* new_name;
  std::string out_after_prompts;  // standard output after FourPrompts
  std::string err;
};

const std::string kStop = "Stop - Program terminated.\r\n";

std::vector<DeviceCase> DeviceCases(bool one) {
  // Records "abc" and "def" with N = 5: "bc" and "ef" are shown. On two
  // console units the length prompt's line is still open, so the first
  // record starts on a new line; on one unit the read has ended it.
  const std::string first = one ? "" : kNl;
  const std::string stop = (one ? "" : kNl) + kStop + (one ? "" : kNl);
  return {
      {"Err", "ERR", stop, "bc\r\nef\r\n"},
      {"User", "USER", first + "bc\r\nef\r\n" + kStop + kNl, ""},
      {"ConTxt", "con.txt", first + "bc\r\nef\r\n" + kStop + kNl, ""},
      {"Nul", "NUL", stop, ""},
      {"NulTxt", "nul.txt", stop, ""},
  };
}

class DeviceNewNameTest : public ::testing::TestWithParam<Console> {};

TEST_P(DeviceNewNameTest, RecordsGoToTheDevice) {
  const Console console = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const bool one = IsOneConsole(console);
  for (const DeviceCase& c : DeviceCases(one)) {
    SCOPED_TRACE(c.name);
    Result r = RunFixer(Dialogue(console, {"old.txt", c.new_name, "y", "5"}, {{"old.txt", "abc\ndef\n"}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, FourPrompts(one) + c.out_after_prompts));
    EXPECT_EQ(Show(r.err), Show(c.err));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"old.txt", "abc\ndef\n"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Console, DeviceNewNameTest, ::testing::Values(Console::kPipe, Console::kPty),
                         [](const auto& info) { return std::string(ConsoleName(info.param)); });

// Each row of the carriage-control table, through the console alias USER:
// "0" a blank line first, "1" the form feed sequence, "+" a CR alone, a
// 200-character record in pieces of 132 (with the prefix) and 68, and an
// empty record as one blank.
TEST(ConsoleAlias, CarriageControlOfTheCopiedRecords) {
  const std::string x199(199, 'x');
  const std::string old_bytes = "0abc\n1def\n+ghi\n" + x199 + "y\n\n";
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    const bool one = IsOneConsole(console);
    Result r = RunFixer(Dialogue(console, {"cc.txt", "USER", "y", "200"}, {{"cc.txt", old_bytes}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    const std::string records = std::string(one ? "\r\n" : "\r\n\r\n") + "abc" + "\r\n\f\b \r" + "def" + "\r" +
                                "ghi" + "\r\n" + std::string(198, 'x') + "y" + "\r\n";
    EXPECT_TRUE(OutputIs(r, FourPrompts(one) + records + kNl + kStop + kNl));
    EXPECT_EQ(r.err, "");
  }
}

// ---- The empty-name rule ---------------------------------------------------------

// A reply whose first non-blank character is NUL names nothing: the units
// take the unused arguments in turn, unit 10 the first and unit 20 the next.
TEST(EmptyName, ArgumentsAreTakenInTurnByBothConnections) {
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    Options o = Dialogue(console, {std::string("  \0zz", 5), std::string("\0", 1), "5"}, {{"a1", "abcdefg\n"}});
    if (!Typeable(console, o.input)) continue;
    o.args = {"  a1 ", "new file.txt"};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kLength}, End::kStop)));
    EXPECT_EQ(Show(r.files["new file.txt"]), Show("abcde\r\n"));
  }
}

// An argument of blanks only leaves the name empty: the prompt follows, and
// it is asked again while the typed reply is blank. Since an argument was
// taken, the open prompt line of two console units is not ended first.
TEST(EmptyName, BlankArgumentThenBlankReplyThenName) {
  const std::string ask = "File name missing or blank - please enter file name\r\nUNIT 10? ";
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    const bool one = IsOneConsole(console);
    Options o = Dialogue(console, {std::string("\0", 1), "   ", "old.txt", ""}, {{"old.txt", "x\n"}});
    if (!Typeable(console, o.input)) continue;
    o.args = {"   "};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0));
    // One console: the reply's read has ended the first prompt's line, so
    // the name prompt starts at once and the next prompt's empty record
    // writes nothing. Two: the name prompt follows the open line directly.
    const std::string expected = one ? kNl + Shown(P::kOld) + kNl + ask + ask + kNl + Shown(P::kNew) + kNl + kStop
                                     : kNl + Shown(P::kOld) + ask + ask + kNl + kNl + Shown(P::kNew) + kNl +
                                           kStop + kNl;
    EXPECT_TRUE(OutputIs(r, expected));
  }
}

// The redirected replies end at the name prompt: F6501 in the connection,
// whose name part is the empty name it was given.
TEST(EmptyName, EndOfRedirectedRepliesAtTheNamePrompt) {
  Result r = RunFixer(Dialogue(Console::kPipe, {std::string("\0", 1)}));
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_EQ(Show(r.err), Show("\r\nrun-time error F6501: OPEN()\r\n- end of file\r\n"));
  EXPECT_TRUE(OutputIs(r, kNl + Shown(P::kOld) + kNl +
                              "File name missing or blank - please enter file name\r\nUNIT 10? " + kNl));
}

// The end of the input at a terminal (Ctrl-D at the start of the line) at
// the name prompt is the end of file, as at every other console read; the
// prompt is not repeated for ever.
TEST(EmptyName, EndOfTerminalInputAtTheNamePrompt) {
  E2E_SKIP_UNLESS_APPLIES(Console::kPty);
  const Options o = Dialogue(Console::kPty, {std::string("\0", 1), "\x04"});
  E2E_SKIP_UNLESS_TYPEABLE(Console::kPty, o.input);
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_EQ(Show(r.err), Show("\r\nrun-time error F6501: OPEN()\r\n- end of file\r\n"));
  EXPECT_TRUE(OutputIs(r, kNl + Shown(P::kOld) + kNl +
                              "File name missing or blank - please enter file name\r\nUNIT 10? "));
}

// ---- Names the path rules refuse ------------------------------------------------

// Another drive and a network name are neither connected nor existing: the
// length is asked, and the connection fails with F6416 under the name typed.
// The name of CON in the current directory is the console's, found in slot 0.
TEST(NewName, OtherDriveAndNetworkNameFailAtTheConnection) {
  for (const char* name : {"D:\\x\\old.txt", "D:old.txt", "\\\\server\\share\\old.txt", "\\\\"}) {
    SCOPED_TRACE(name);
    Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", name, "5"}, {{"old.txt", "x\n"}}));
    ASSERT_TRUE(ExitedWith(r, 1));
    EXPECT_TRUE(IsReport(r.err, "F6416", "OPEN", name));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kFailAfterRead)));
  }
}

TEST(NewName, FullPathOfConInTheCurrentDirectoryIsRefused) {
  Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", "{cdir}\\CON", ""}, {{"old.txt", "x\n"}}));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kNew}, End::kStop)));
}

// ---- Ctrl-Z on a redirected console ---------------------------------------------

// A redirected read whose third-last byte is Ctrl-Z is the end of file. A
// file's read of 132 bytes is one, wherever that byte falls: here behind a
// complete first reply. A pipe's piece is one line, so there the line of
// Ctrl-Z CR LF ends the input when it is read as the second reply. Ctrl-Z
// and LF alone (two bytes) is an ordinary reply.
TEST(RedirectedCtrlZ, ThirdLastByteOfTheReadEndsTheInput) {
  for (Console console : {Console::kPipe, Console::kFile}) {
    SCOPED_TRACE(ConsoleName(console));
    Options o;
    o.console = console;
    o.input = "old.txt\n\x1a\r\n";
    o.files = {{"old.txt", "x\n"}};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1));
    EXPECT_TRUE(IsReport(r.err, "F6501", "READ", "CON"));
    const std::vector<Prompt> asked = console == Console::kPipe ? std::vector<Prompt>{P::kOld, P::kNew}
                                                                : std::vector<Prompt>{P::kOld};
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, asked, End::kFailInRead)));

    o.input = "\x1a\n";
    r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1));
    // Windows refuses a control character in a name (code 123): not a valid name.
    EXPECT_TRUE(IsReport(r.err, TheTarget().windows ? "F6412" : "F6416", "OPEN", "\x1a"));
  }
}

// ---- Files the system refuses to write or read -----------------------------------

bool IsRoot() { return geteuid() == 0; }

// A read-only tmpfs beside the run: a missing new file cannot be created
// (F6414); an existing one opens for reading only, so its cut fails (F6421
// at WRITE, contents kept), at the first write or, with nothing to copy, at
// the end of the copy; an empty one needs no cut, and the load written at the
// close fails (F6421 at CLOSE, status 1, the console not closed).
TEST(ReadOnlyMount, NewFileRefused) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to mount a read-only tmpfs";
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::vector<Prompt> prompts;
    End end;
    int status;
    const char* number;
    const char* statement;
    std::string old_bytes = "abc\n";
  };
  // Before: with nothing to copy, the full file kept its contents, status 0.
  const char* const refused = TheTarget().windows ? "F6423" : "F6421";
  const Case cases[] = {
      {"ro/new.txt", {"old.txt", "ro/new.txt", "5"}, {P::kOld, P::kNew, P::kLength}, End::kFailAfterRead, 1,
       "F6414", "OPEN"},
      // Wine refuses the cut of a file opened for reading with 87; Windows with 5.
      {"ro/full.txt", {"old.txt", "ro/full.txt", "y", "5"}, {P::kOld, P::kNew, P::kOverwrite, P::kLength},
       End::kFailAfterRead, 1, TheTarget().windows ? "F6423" : "F6421", "WRITE"},
      {"ro/empty.txt", {"old.txt", "ro/empty.txt", "y", "5"}, {P::kOld, P::kNew, P::kOverwrite, P::kLength},
       End::kStopThenCloseFailure, 1, "F6421", "CLOSE"},
      {"ro/full.txt", {"old.txt", "ro/full.txt", "y", "5"}, {P::kOld, P::kNew, P::kOverwrite, P::kLength},
       End::kFailAfterRead, 1, refused, "WRITE", ""},
      {"ro/full.txt", {"old.txt", "ro/full.txt", "y", "5"}, {P::kOld, P::kNew, P::kOverwrite, P::kLength},
       End::kFailAfterRead, 1, refused, "WRITE", "\x1a\nabc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (" from " + Show(c.old_bytes)));
    Options o = Dialogue(Console::kPipe, c.replies, {{"old.txt", c.old_bytes}});
    bool mounted = false;
    o.setup = [&](const std::string& dir) {
      const std::string ro = dir + "/ro";
      mkdir(ro.c_str(), 0755);
      if (mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k") != 0) return;
      WriteFileBytes(ro + "/full.txt", "keep\n");
      WriteFileBytes(ro + "/empty.txt", "");
      mounted = mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    std::string kept;
    o.teardown = [&](const std::string& dir) {
      kept = ReadFileBytes(dir + "/ro/full.txt");
      umount((dir + "/ro").c_str());
    };
    Result r = RunFixer(o);
    if (!mounted) GTEST_SKIP() << "the system refused to mount a tmpfs, even to root";
    ASSERT_TRUE(ExitedWith(r, c.status));
    EXPECT_TRUE(IsReport(r.err, c.number, c.statement, c.name));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, c.prompts, c.end)));
    EXPECT_EQ(kept, "keep\n");
  }
}

// Run as an ordinary user: a file without any permission is refused at the
// connection (F6414); a write-only file connects with action WRITE and its
// first read fails with F6500.
TEST(Permissions, OldFileTheUserMayNotRead) {
  // The permissions are POSIX modes, and Wine would need a prefix and a
  // server of the other user's own.
  E2E_POSIX_ONLY("the program runs as another POSIX user");
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and /usr/bin/setpriv, to run the program as another user";
  struct Case {
    const char* name;
    mode_t mode;
    std::vector<std::string> replies;
    std::vector<Prompt> prompts;
    const char* number;
    const char* statement;
  };
  const Case cases[] = {
      {"none.txt", 0000, {"none.txt"}, {P::kOld}, "F6414", "OPEN"},
      {"wonly.txt", 0222, {"wonly.txt", "new.txt", "5"}, {P::kOld, P::kNew, P::kLength}, "F6500", "READ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = Dialogue(Console::kPipe, c.replies, {{c.name, "abc\n"}});
    o.binary = "/usr/bin/setpriv";
    // The build tree may lie where the user cannot reach it: the program
    // runs from a copy in the run directory.
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "{dir}/fixer-as-user"};
    o.setup = [&](const std::string& dir) {
      chmod(dir.c_str(), 0777);
      chmod((dir + "/" + c.name).c_str(), c.mode);
      std::ifstream from(TheTarget().program, std::ios::binary);
      std::ofstream to(dir + "/fixer-as-user", std::ios::binary);
      to << from.rdbuf();
      to.close();
      chmod((dir + "/fixer-as-user").c_str(), 0755);
    };
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1));
    EXPECT_TRUE(IsReport(r.err, c.number, c.statement, c.name));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, c.prompts, End::kFailAfterRead)));
  }
}

}  // namespace
}  // namespace e2e
