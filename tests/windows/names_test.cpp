// The Windows program's names end to end, under Wine: a typed name is the
// file opened, whatever the console's code page, and never a look-alike of it;
// bytes that are no text make no name on any path; a pipe is reached under
// every spelling with its one instance still free; a name that only looks
// like a device is the file it names; the console's typed lines are read
// whole; a parent's table of handles of either width is read.
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using P = Prompt;
using Files = std::map<std::string, std::string>;

void LinkOldFile(const std::string& dir, const std::string& name) {
  ASSERT_EQ(link((dir + "/a.txt").c_str(), (dir + "/" + name).c_str()), 0);
}

#define WINDOWS_CONSOLE_ONLY()              \
  if (!OnConsoleWindow(Console::kPty))      \
  GTEST_SKIP() << "Windows program only (make test-windows): a console window"
#define WINDOWS_ONLY() \
  if (!TheTarget().windows) GTEST_SKIP() << "Windows program only (make test-windows)"

// ---- Characters that the console's code page lacks ---------------------------------

// Typed at a console window, a character that the console's code page lacks
// reaches the program as '*', which no file name may hold: the name is
// refused (F6412) and names nothing, where a look-alike of it (the ASCII
// letter for a fullwidth one, a backslash for a fullwidth backslash, / for the
// division slash, l for l with stroke) would have opened a file of another
// name. That file stays as it was, and nothing is created.
TEST(TypedNames, ACharacterOutsideTheCodePageNamesNoLookAlike) {
  WINDOWS_CONSOLE_ONLY();
  const std::string fullwidth_old = "\xef\xbd\x8f\xef\xbd\x8c\xef\xbd\x84";  // U+FF4F U+FF4C U+FF44
  struct Case {
    unsigned code_page;
    std::vector<std::string> typed;  // UTF-8
    std::string look_alike;          // the file that a look-alike would name
    std::string received;            // the refused name as the program received it
  };
  const Case cases[] = {
      {437, {fullwidth_old + ".txt", "new.txt", "80"}, "old.txt", "***.txt"},
      {850, {fullwidth_old + ".txt", "new.txt", "80"}, "old.txt", "***.txt"},
      {1252, {fullwidth_old + ".txt", "new.txt", "80"}, "old.txt", "***.txt"},
      {437, {"a\xef\xbc\xbc" "b.txt"}, "a/b.txt", "a*b.txt"},   // U+FF3C
      {850, {"\xc5\x82.txt"}, "l.txt", "*.txt"},                 // U+0142
      {1252, {"a\xe2\x88\x95" "b.txt"}, "a/b.txt", "a*b.txt"},  // U+2215
      // The new name: asked for, refused at its connection.
      {437, {"old.txt", "\xef\xbd\x8e\xef\xbd\x85\xef\xbd\x97.txt", "80"}, "new.txt", "***.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " " + c.typed[0]);
    const Files files = {{"old.txt", "abc\n"}, {c.look_alike, "keep\n"}};
    Options o = Dialogue(Console::kPty, c.typed, files);
    o.type_unicode = true;
    o.console_code_page = c.code_page;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1)) << Show(r.err);
    EXPECT_TRUE(IsReport(r.err, "F6412", "OPEN", c.received)) << Show(r.err);
    EXPECT_EQ(r.files, files);
  }
}

// The code pages whose conversions take no flags (UTF-7 here; ISO-2022 and
// ISCII alike) take names as any other: an ASCII one, and one with a
// character that UTF-7 writes in base 64.
TEST(TypedNames, ACodePageThatTakesNoConversionFlags) {
  WINDOWS_CONSOLE_ONLY();
  for (const std::string old_name : {"old.txt", "caf\xc3\xa9.txt"}) {
    SCOPED_TRACE(old_name);
    Options o = Dialogue(Console::kPty, {old_name, "new.txt", "5"}, {{old_name, "abcdefgh\nxy\n"}});
    o.type_unicode = true;
    o.console_code_page = 65000;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(r.files, (Files{{old_name, "abcdefgh\nxy\n"}, {"new.txt", "abcde\r\nxy\r\n"}}));
  }
}

// ---- Bytes that are no text -----------------------------------------------------------

// Under code page 932 (Wine takes it from the locale) a field can cut a
// double-byte character in two: the reply's 60-character field, and the
// 259-byte cut of a command-line argument. The lone lead byte left is no text,
// and the name is refused (F6412); it never becomes a character of a name
// that nobody gave (the system's own conversion makes it U+30FB), and no file
// is created. Wine brings no character beyond ASCII of a Unix command line
// through under that code page: the console driver passes the argument, as a
// Windows parent would.
TEST(CutCharacters, AreNoNameFromARedirectedReplyOrTheCommandLine) {
  WINDOWS_ONLY();
  const std::string a_hiragana = "\x82\xa0";  // U+3042 in code page 932
  std::string hex_argument = "hex-bytes:" + std::string(2 * 258, '6');
  for (size_t i = 1; i < 2 * 258; i += 2) hex_argument[10 + i] = '1';
  hex_argument += "82a0";
  struct Case {
    const char* what;
    Console console;
    std::vector<std::string> replies;
    std::vector<std::string> args;
    std::string refused;
  };
  const Case cases[] = {
      {"the new name's field", Console::kPipe, {"old.txt", std::string(59, 'n') + a_hiragana, "80"}, {},
       std::string(59, 'n') + "\x82"},
      {"an argument", Console::kPipeInPtyOut, {std::string("\0", 1)}, {hex_argument},
       std::string(258, 'a') + "\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Applies(c.console)) continue;
    Options o = Dialogue(c.console, c.replies, {{"old.txt", "abc\n"}});
    o.args = c.args;
    o.env = {{"LC_ALL", "ja_JP.UTF-8"}};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 1)) << Show(r.err);
    EXPECT_TRUE(IsReport(r.err, "F6412", "OPEN", c.refused)) << Show(r.err);
    EXPECT_EQ(r.files, (Files{{"old.txt", "abc\n"}}));
  }
}

// ---- Pipes and devices ---------------------------------------------------------------

// A pipe of one instance, named as the old file in any spelling that
// Windows takes for a pipe, is copied: the name is never opened first to
// learn its identity, which would take the instance.
TEST(PipeNames, EverySpellingReachesTheOneInstance) {
  WINDOWS_CONSOLE_ONLY();
  int n = 0;
  for (const std::string prefix : {"\\\\.\\pipe\\", "\\??\\pipe\\", "\\\\.\\C:\\..\\pipe\\"}) {
    SCOPED_TRACE(prefix);
    const std::string pipe = "fixer-names-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    Options o = Dialogue(Console::kPty, {prefix + pipe, "new.txt", "80"}, {{"src.txt", "abc\nde\n"}});
    o.console_steps = {"pipe " + pipe + " {cdir}\\src.txt"};
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(r.files["new.txt"], "abc\r\nde\r\n");
  }
}

// COM0 and LPT0 are no devices (the ports are numbered from 1): a new name
// of that kind that is a hard link of the old file is the old file, refused
// by asking again.
TEST(DeviceNames, PortZeroIsAFileAndItsLinkIsTheOldFile) {
  for (const std::string link : {"COM0.txt", "lpt0", "COM0"}) {
    SCOPED_TRACE(link);
    Options o = Dialogue(Console::kPipe, {"a.txt", link, "b.txt", "80"}, {{"a.txt", "abc\n"}});
    o.setup = [link](const std::string& dir) { LinkOldFile(dir, link); };
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kNew, P::kLength}, End::kStop)));
    EXPECT_EQ(r.files, (Files{{"a.txt", "abc\n"}, {link, "abc\n"}, {"b.txt", "abc\r\n"}}));
  }
}

// ---- Reads of the console ---------------------------------------------------------------

// The console read as a file (CONIN$), a 1024-byte load at a time: a typed
// line of more than 1024 characters comes in two reads of characters, and
// under code page 65001 the first gives more bytes than the load takes. The
// load after it starts with the rest of those bytes and goes on with the rest
// of the line, which is still the console's: the line is one record, not two
// cut where the first read of characters ended.
TEST(ConsoleReads, ALoadEndsWhereTheTypedLineDoes) {
  WINDOWS_CONSOLE_ONLY();
  std::string line = std::string(1000, 'a');
  for (int i = 0; i < 24; ++i) line += "\xc3\xa9";  // e acute
  line += "b";
  Options o = Dialogue(Console::kPty, {"CONIN$", "new.txt", "2000", line, "\x1a"});
  o.type_unicode = true;
  o.console_code_page = 65001;
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  EXPECT_EQ(Show(r.files["new.txt"]), Show(line + "\r\n"));
}

// A console input handle that its parent opened for overlapped I/O is read as
// a console all the same: a typed line that begins with Ctrl-Z is the reply
// (a name that no file may have: F6412), not the end of the input that a read
// of the handle as a file would make it. (Wine takes such a handle for a
// synchronous one, and reads it as a console either way; the order of the
// two is the platform tests' too.)
TEST(ConsoleReads, AnOverlappedConsoleHandleIsReadAsAConsole) {
  WINDOWS_CONSOLE_ONLY();
  Options o = Dialogue(Console::kPty, {"\x1az"});
  o.console_steps = {"overlapped-input"};
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6412", "OPEN", "\x1az")) << Show(r.err);
}

// ---- A parent's table of handles ------------------------------------------------------

// A table made by a parent of the other width (8-byte handles for the 32-bit
// program) is read as one of the program's own: its entry for standard output
// takes the place of the console, marked as a device (one shared unit).
TEST(StartupHandleTable, OfTheOtherWidthIsRead) {
  WINDOWS_CONSOLE_ONLY();
  Options o = Dialogue(Console::kPty, {"in.txt", "out.txt", "5"}, {{"in.txt", kShortOld}});
  o.table_out = "prompts.txt";
  o.table_out_shape = "wide";
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
  const std::string prompts = ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kStop);
  EXPECT_EQ(Show(r.files["prompts.txt"]), Show(prompts));
  EXPECT_EQ(r.files["out.txt"], kShortOldAt5);
}

}  // namespace
}  // namespace e2e
