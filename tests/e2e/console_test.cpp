// The console as the user sees it: the exact bytes of whole runs on every
// console arrangement, the stops at blank replies, and the limits of typed and
// redirected replies.
#include <sys/stat.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fixer/fixer.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using P = Prompt;
using Files = std::map<std::string, std::string>;

// ---- Whole runs on each console arrangement ----------------------------------

struct WholeRun {
  const char* name;
  std::vector<std::string> replies;
  Files files;
  std::vector<Prompt> prompts;
  Files expect_files;  // the directory after the run, exactly
};
void PrintTo(const WholeRun& c, std::ostream* os) { *os << c.name; }

const WholeRun kWholeRuns[] = {
    {"BlankFirstReply", {""}, {{"old.txt", "abc\n"}}, {P::kOld}, {{"old.txt", "abc\n"}}},
    {"CopyOverExistingFile",
     {"old.txt", "new.txt", "y", "5"},
     {{"old.txt", "abcdefgh  \nxy\n"}, {"new.txt", "previous contents\r\n"}},
     {P::kOld, P::kNew, P::kOverwrite, P::kLength},
     {{"old.txt", "abcdefgh  \nxy\n"}, {"new.txt", "abcde\r\nxy\r\n"}}},
    // A refused name, a refused overwrite and a length above the limit each
    // ask again, showing only the prompts they return to.
    {"EveryReturnPath",
     {"old.txt", "OLD.TXT", "new.txt", "n", "new.txt", "Y", std::to_string(fixer::kMaxRecordLength + 1), "3"},
     {{"old.txt", "abcdefgh  \nxy\n"}, {"new.txt", "previous"}},
     {P::kOld, P::kNew, P::kNew, P::kOverwrite, P::kNew, P::kOverwrite, P::kLength, P::kLength},
     {{"old.txt", "abcdefgh  \nxy\n"}, {"new.txt", "abc\r\nxy\r\n"}}},
};

class WholeRunTest : public ::testing::TestWithParam<std::tuple<Console, WholeRun>> {};

TEST_P(WholeRunTest, ExactConsoleBytesAndFiles) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  Result r = RunFixer(Dialogue(console, c.replies, c.files));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), c.prompts, End::kStop)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, c.expect_files);
}

INSTANTIATE_TEST_SUITE_P(
    Console, WholeRunTest,
    ::testing::Combine(::testing::Values(Console::kFile, Console::kPipe, Console::kPty,
                                         Console::kPtyInPipeOut, Console::kPipeInPtyOut),
                       ::testing::ValuesIn(kWholeRuns)),
    [](const auto& info) {
      return std::string(ConsoleName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// The literal bytes, written out once without the helper, for the two
// smallest runs.
TEST(ConsoleBytes, BlankReplyLiteral) {
  Result r = RunFixer(Dialogue(Console::kPipe, {""}));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, "\r\nName of file to fix, or [RETURN] to stop\r\nStop - Program terminated.\r\n\r\n"));
  E2E_SKIP_UNLESS_APPLIES(Console::kPty);
  r = RunFixer(Dialogue(Console::kPty, {""}));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, "\r\nName of file to fix, or [RETURN] to stop\r\nStop - Program terminated.\r\n"));
  EXPECT_TRUE(r.files.empty());
}

// ---- Blank replies stop the run before anything is created -------------------

struct BlankStop {
  const char* name;
  std::vector<std::string> replies;
  std::vector<Prompt> prompts;
};
void PrintTo(const BlankStop& c, std::ostream* os) { *os << c.name; }

const BlankStop kBlankStops[] = {
    {"FirstPromptBlanks", {"    "}, {P::kOld}},
    {"SecondPromptEmpty", {"old.txt", ""}, {P::kOld, P::kNew}},
    {"SecondPromptBlanks", {"old.txt", "   "}, {P::kOld, P::kNew}},
    {"SecondPromptAfterRefusedOverwrite", {"old.txt", "new.txt", "n", ""},
     {P::kOld, P::kNew, P::kOverwrite, P::kNew}},
    {"LengthZeroExistingNewFile", {"old.txt", "new.txt", "y", "0"},
     {P::kOld, P::kNew, P::kOverwrite, P::kLength}},
    {"LengthNegativeMissingNewFile", {"old.txt", "fresh.txt", "-5"}, {P::kOld, P::kNew, P::kLength}},
    {"LengthEmptyMissingNewFile", {"old.txt", "fresh.txt", ""}, {P::kOld, P::kNew, P::kLength}},
};

class BlankStopTest : public ::testing::TestWithParam<std::tuple<Console, BlankStop>> {};

TEST_P(BlankStopTest, StopsAndLeavesFilesAlone) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const Files files = {{"old.txt", "line one\nline two\n"}, {"new.txt", "keep me\r\n"}};
  Result r = RunFixer(Dialogue(console, c.replies, files));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), c.prompts, End::kStop)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, files) << "a stop before the length is accepted creates and changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Console, BlankStopTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kBlankStops)),
                         [](const auto& info) {
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- Typed replies on a terminal ----------------------------------------------

// A reply of 130 characters fills the 132-byte read with its CR LF and is
// accepted; the name is its first 60 characters.
TEST(TerminalReply, Of130CharactersIsAccepted) {
  E2E_SKIP_UNLESS_APPLIES(Console::kPty);
  const std::string name60(60, 'a');
  for (Console console : {Console::kPty, Console::kPtyInPipeOut}) {
    SCOPED_TRACE(ConsoleName(console));
    Result r = RunFixer(Dialogue(console, {name60 + std::string(70, 'b'), ""}, {{name60, "x\n"}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew}, End::kStop)));
    EXPECT_EQ(r.err, "");
  }
}

// One more character leaves the read without its LF: F6407, and the prompt's
// line, still open, is ended by the close at exit. So do more than one more,
// which wrap on a console window.
TEST(TerminalReply, Of131CharactersFailsWithF6407) {
  E2E_SKIP_UNLESS_APPLIES(Console::kPty);
  for (Console console : {Console::kPty, Console::kPtyInPipeOut}) {
    for (size_t n : {131u, 200u}) {
      SCOPED_TRACE(std::string(ConsoleName(console)) + " " + std::to_string(n));
      Result r = RunFixer(Dialogue(console, {std::string(n, 'a')}, {{"old.txt", "x\n"}}));
      ASSERT_TRUE(ExitedWith(r, 1));
      EXPECT_TRUE(IsReport(r.err, "F6407", "READ", "CON"));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld}, End::kFailInRead)));
    }
  }
}

// The end of input at each console: Ctrl-D at the start of a line, Ctrl-Z
// typed alone, or redirected data that runs out.
struct ConsoleEnd {
  const char* name;
  Console console;
  std::string input;
  std::vector<Prompt> prompts;
};
void PrintTo(const ConsoleEnd& c, std::ostream* os) { *os << c.name; }

const ConsoleEnd kConsoleEnds[] = {
    {"PtyCtrlD", Console::kPty, "\x04", {P::kOld}},
    {"PtyCtrlDAtSecondPrompt", Console::kPty, "old.txt\n\x04", {P::kOld, P::kNew}},
    {"PtyCtrlZEnter", Console::kPty, "\x1a\n", {P::kOld}},
    {"PtyCtrlZEnterAtLength", Console::kPty, "old.txt\nnew.txt\n\x1a\n", {P::kOld, P::kNew, P::kLength}},
    // Wine reads the end of a pipe as success with 0 bytes (Windows: failure 109).
    {"PipeNoInput", Console::kPipe, "", {P::kOld}},
    {"FileNoInput", Console::kFile, "", {P::kOld}},
    {"PipeEndsAtSecondPrompt", Console::kPipe, "old.txt\n", {P::kOld, P::kNew}},
    {"FileEndsAtLength", Console::kFile, "old.txt\nnew.txt\n", {P::kOld, P::kNew, P::kLength}},
};

class ConsoleEndTest : public ::testing::TestWithParam<ConsoleEnd> {};

TEST_P(ConsoleEndTest, FailsWithF6501) {
  const ConsoleEnd& c = GetParam();
  E2E_SKIP_UNLESS_APPLIES(c.console);
  E2E_SKIP_UNLESS_TYPEABLE(c.console, c.input);
  Options o;
  o.console = c.console;
  o.input = c.input;
  o.files = {{"old.txt", "x\n"}};
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, "F6501", "READ", "CON"));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(c.console), c.prompts, End::kFailInRead)));
  EXPECT_EQ(r.files, (Files{{"old.txt", "x\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleEndTest, ::testing::ValuesIn(kConsoleEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A Ctrl-Z with more characters after it is an ordinary reply: a name that
// POSIX does not find, and that Windows refuses as a name (a control
// character in it).
TEST(TerminalReply, CtrlZFollowedByTextIsAName) {
  E2E_SKIP_UNLESS_APPLIES(Console::kPty);
  Result r = RunFixer(Dialogue(Console::kPty, {"\x1az"}));
  ASSERT_TRUE(ExitedWith(r, 1));
  EXPECT_TRUE(IsReport(r.err, TheTarget().windows ? "F6412" : "F6416", "OPEN", "\x1az"));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(true, {P::kOld}, End::kFailAfterRead)));
}

// ---- Names typed in the console's code page ------------------------------------

// A name typed at a console window is the name of the file opened and
// created, whatever the console's code page: the program receives the bytes
// of that code page, and the file system gets the characters typed. The
// 132-byte reads count those bytes: a reply of 130 bytes is accepted (its
// name, the first 60 bytes, is not found), one more byte is F6407. Under code
// page 65001 an 8-bit read of the console gives 0 for each non-ASCII
// character on Windows 10, which Wine does not show: there its test shows the
// conversion only. (The wrong name that Windows opens when a console's OEM
// bytes are taken as ANSI shows under Wine too.)
TEST(TypedNames, AreTheFilesNamedInEveryCodePage) {
  if (!OnConsoleWindow(Console::kPty))
    GTEST_SKIP() << "Windows program only (make test-windows): a console window";
  const std::string e_acute = "\xc3\xa9";  // é in UTF-8, as the test types it and as the files are named
  const std::string old_name = "caf" + e_acute + ".txt", new_name = "r" + e_acute + "sum" + e_acute + ".txt";
  struct Case {
    unsigned code_page;
    std::string e_acute;  // é as the program receives it
  };
  const Case cases[] = {{437, "\x82"}, {850, "\x82"}, {1252, "\xe9"}, {65001, e_acute}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    Options o = Dialogue(Console::kPty, {old_name, new_name, "5"}, {{old_name, "abcdefgh\nxy\n"}});
    o.type_unicode = true;
    o.console_code_page = c.code_page;
    Result r = RunFixer(o);
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_EQ(r.files, (Files{{old_name, "abcdefgh\nxy\n"}, {new_name, "abcde\r\nxy\r\n"}}));

    const size_t per_char = c.e_acute.size();
    for (size_t bytes : {size_t{130}, size_t{131}}) {
      SCOPED_TRACE(bytes);
      std::string reply;
      for (size_t i = 0; i < (bytes + per_char - 1) / per_char; ++i) reply += e_acute;
      Options too_long = Dialogue(Console::kPty, {reply});
      too_long.type_unicode = true;
      too_long.console_code_page = c.code_page;
      Result t = RunFixer(too_long);
      ASSERT_TRUE(ExitedWith(t, 1));
      std::string name;
      while (name.size() < 60) name += c.e_acute;
      EXPECT_TRUE(bytes == 130 ? IsReport(t.err, "F6416", "OPEN", name) : IsReport(t.err, "F6407", "READ", "CON"));
    }
  }
}

// ---- Redirected replies ---------------------------------------------------------

// Redirected lines may be of any length (no F6407), and the field takes the
// first 60 characters.
TEST(RedirectedReply, LongLineIsCutToTheField) {
  const std::string name60(60, 'q');
  for (Console console : {Console::kPipe, Console::kFile}) {
    SCOPED_TRACE(ConsoleName(console));
    Result r = RunFixer(Dialogue(console, {name60 + std::string(300, 'r'), ""}, {{name60, "x\n"}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew}, End::kStop)));
  }
}

// Redirected replies that end without a line end still deliver the last one,
// also when the data is exactly one or two 132-byte reads long. A refused
// name line (the old name and blanks) pads the data to the length wanted.
TEST(RedirectedReply, LastReplyWithoutLineEnd) {
  for (Console console : {Console::kFile, Console::kPipe}) {
    for (size_t total : {0u, 132u, 264u}) {
      SCOPED_TRACE(std::string(ConsoleName(console)) + " " + std::to_string(total));
      const std::string head = "old.txt\n", tail = "new.txt\n5";
      std::string input = head + tail;
      std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
      if (total) {
        input = head + "old.txt" + std::string(total - head.size() - tail.size() - 8, ' ') + "\n" + tail;
        prompts = {P::kOld, P::kNew, P::kNew, P::kLength};
        ASSERT_EQ(input.size(), total);
      }
      Options o;
      o.console = console;
      o.input = input;
      o.files = {{"old.txt", "abcdefgh\n"}};
      Result r = RunFixer(o);
      ASSERT_TRUE(ExitedWith(r, 0));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, prompts, End::kStop)));
      EXPECT_EQ(Show(r.files["new.txt"]), Show("abcde\r\n"));
    }
  }
}

}  // namespace
}  // namespace e2e
