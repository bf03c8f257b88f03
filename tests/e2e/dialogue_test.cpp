// The dialogue's decisions: which new names are refused, which overwrite
// answers are taken, and how the record length reply is read and judged.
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

// ---- New names that name the old file, or the console ------------------------

struct Refusal {
  const char* name;
  // The reply to the first question. It names one of the two files that the test puts in the run
  // directory, so the run gets as far as asking for the new name.
  std::string old_reply;
  std::string new_reply;
};
// GoogleTest calls this to print a parameter. Without it, a failing case would be shown as a dump
// of the struct's raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Each row spells the old file, or the console, in another way: by letter case, slash direction,
// dot segments, leading blanks or a full path. DotDot passes through a directory that the test
// does not create, so the names have to match without that directory being there.
// OldGivenAsFullPath turns the pair round, with the long form as the old name.
const Refusal kRefusals[] = {
    {"SameName", "old.txt", "old.txt"},
    {"OtherCase", "old.txt", "OLD.TXT"},
    {"DotSlash", "old.txt", "./old.txt"},
    {"DotBackslash", "old.txt", ".\\old.txt"},
    {"DotDot", "old.txt", "nosuchdir/../old.txt"},
    {"FullDrivePath", "old.txt", "{cdir}\\old.txt"},
    {"FullDrivePathLowerDriveSlashes", "old.txt", "{drv}:{dir}/old.txt"},
    {"RootedPosixForm", "old.txt", "{dir}/old.txt"},
    {"LeadingBlanks", "old.txt", "   old.txt"},
    {"SlashesForBackslashes", "data\\old.txt", "data/old.txt"},
    {"BackslashesForSlashes", "data/old.txt", "DATA\\OLD.TXT"},
    {"OldGivenAsFullPath", "{dir}/data/old.txt", "data\\old.txt"},
    {"Console", "old.txt", "CON"},
    {"ConsoleLowerCase", "old.txt", "con"},
};

// The parameter pairs a console kind with a row, so that every spelling is tried through a pipe
// and through a terminal.
class RefusalTest : public ::testing::TestWithParam<std::tuple<Console, Refusal>> {};

// Each refusal shows the second prompt again, without a message; a blank
// reply then stops, and no file has been touched.
TEST_P(RefusalTest, AsksForTheNewNameAgain) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  // Two files with the same last name but different contents, so that the rows with data/ have a
  // file of their own to name.
  const Files files = {{"old.txt", "abc\n"}, {"data/old.txt", "def\n"}};
  // The blank third reply answers the repeated question for the new name. If the name were taken
  // instead, the blank would answer a different question and the expected prompts would not match.
  Result r = RunFixer(Dialogue(console, {c.old_reply, c.new_reply, ""}, files));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kNew}, End::kStop)));
  EXPECT_EQ(r.err, "");
  // Comparing the whole map catches a changed old file as well as any file that was created by
  // mistake.
  EXPECT_EQ(r.files, files);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusalTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kRefusals)),
                         [](const auto& info) {
                           // Test names must be unique within the suite and hold only letters,
                           // digits and underscores. The console's name in front keeps the two
                           // runs of one row apart, and the row names must keep to the same
                           // characters.
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A name that only resembles the old one is taken: it does not exist, so the
// record length follows at once and the copy creates it.
TEST(NewName, SimilarNameIsNotRefused) {
  // Near misses: a trailing dot, one character less, one character more behind "./", and a blank
  // inside the name. None of them exists beforehand, so no overwrite question is expected.
  for (const std::string similar : {"old.txt.", "old.tx", "./old.txt2", "old .txt"}) {
    SCOPED_TRACE(similar);
    if (TheTarget().windows && similar == "old.txt.") {
      // Windows drops the trailing dots of a name: old.txt. is the old file.
      Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", similar, ""}, {{"old.txt", "abc\n"}}));
      ASSERT_TRUE(ExitedWith(r, 0));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kNew}, End::kStop)));
      EXPECT_EQ(r.files, (Files{{"old.txt", "abc\n"}}));
      continue;
    }
    Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", similar, "80"}, {{"old.txt", "abc\n"}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
    // The result lists files by their path within the run directory, without a leading "./". The
    // name typed as ./old.txt2 is therefore looked up as old.txt2.
    std::string created = similar;
    if (created.rfind("./", 0) == 0) created = created.substr(2);
    // For a missing file, operator[] gives an empty string, so a copy that was never created fails
    // here as a plain mismatch.
    EXPECT_EQ(Show(r.files[created]), Show("abc\r\n"));
  }
}

// ---- The overwrite question -------------------------------------------------------

struct Overwrite {
  const char* name;
  std::string answer;
  // Decides both the fourth reply and the prompts expected after the overwrite question.
  bool accepted;
};
void PrintTo(const Overwrite& c, std::ostream* os) { *os << c.name; }

// Only the first character counts: "Yellow" accepts, while " y" and "\ty" refuse because the blank
// or tab comes first and is not skipped.
const Overwrite kOverwrites[] = {
    {"UpperY", "Y", true},        {"LowerY", "y", true},      {"Yes", "yes", true},
    {"Yellow", "Yellow", true},   {"LowerN", "n", false},     {"UpperN", "N", false},
    {"Other", "x", false},        {"Empty", "", false},       {"LeadingBlank", " y", false},
    {"Tab", "\ty", false},
};

class OverwriteTest : public ::testing::TestWithParam<std::tuple<Console, Overwrite>> {};

TEST_P(OverwriteTest, AcceptsOnlyYFirst) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  // The former new.txt has 36 bytes and the copy only 15, so any part of the old contents left
  // behind after the copy would show.
  const Files files = {{"old.txt", "abcdefgh\n  \nxyz   \n"}, {"new.txt", "old contents, longer than the copy\r\n"}};
  // After an accepted answer the fourth reply is the record length. After a refusal it is a blank
  // new name, which stops the run.
  Result r = RunFixer(Dialogue(console, {"old.txt", "new.txt", c.answer, c.accepted ? "5" : ""}, files));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  const bool one = IsOneConsole(console);
  if (c.accepted) {
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kStop)));
    // With length 5, "abcdefgh" is cut to "abcde", the line of two blanks becomes a single blank,
    // and "xyz   " is cut to "xyz  " and then trimmed to "xyz".
    EXPECT_EQ(Show(r.files["new.txt"]), Show("abcde\r\n \r\nxyz\r\n"));
  } else {
    // A refusal returns to the second prompt, never to the first.
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kOverwrite, P::kNew}, End::kStop)));
    EXPECT_EQ(r.files, files);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kOverwrites)),
                         [](const auto& info) {
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- The record length reply --------------------------------------------------------

enum class Outcome { kStop, kAskAgain, kAccept, kFail };

// Only the outcome's own field is read: n for kAccept and number for kFail. The other rows fill
// them with 0 and "".
struct LengthReply {
  const char* name;
  std::string reply;
  Outcome outcome;
  int n;               // kAccept: the record length seen in the new file
  const char* number;  // kFail: the printed number
};
void PrintTo(const LengthReply& c, std::ostream* os) { *os << c.name; }

// Only the first six characters of a reply are read. "1234567" becomes 123456, which is above the
// limit and asks again, and five blanks followed by "12" leave just the 1. "123456x" does not
// fail, since the x is the seventh character. "16#64" is 64 in base 16, which is 6 x 16 + 4 = 100.
// The rows with 123456 hold only while kMaxRecordLength is below that number.
const LengthReply kLengthReplies[] = {
    {"Zero", "0", Outcome::kStop, 0, ""},
    {"Negative", "-5", Outcome::kStop, 0, ""},
    {"Empty", "", Outcome::kStop, 0, ""},
    {"Zeros", "000", Outcome::kStop, 0, ""},
    {"Blanks", "     ", Outcome::kStop, 0, ""},
    {"SignAlone", "+", Outcome::kStop, 0, ""},
    {"AboveLimit", std::to_string(fixer::kMaxRecordLength + 1), Outcome::kAskAgain, 0, ""},
    {"SevenDigitsReadAsSix", "1234567", Outcome::kAskAgain, 0, ""},
    {"SixDigits", "123456", Outcome::kAskAgain, 0, ""},
    {"Limit", std::to_string(fixer::kMaxRecordLength), Outcome::kAccept, fixer::kMaxRecordLength, ""},
    {"One", "1", Outcome::kAccept, 1, ""},
    {"LeadingBlanks", "  7", Outcome::kAccept, 7, ""},
    {"PlusSign", "+7", Outcome::kAccept, 7, ""},
    {"LeadingZeros", "0080", Outcome::kAccept, 80, ""},
    {"BaseForm", "16#64", Outcome::kAccept, 100, ""},
    {"BlankInside", "1 0", Outcome::kAccept, 10, ""},
    {"CommaEndsField", "12,5", Outcome::kAccept, 12, ""},
    {"SeventhCharacterIgnored", "123456x", Outcome::kAskAgain, 0, ""},
    {"DigitsAfterSixthIgnored", "     12", Outcome::kAccept, 1, ""},
    {"TrailingLetter", "7x", Outcome::kFail, 0, "F6101"},
    {"Letters", "abc", Outcome::kFail, 0, "F6101"},
    {"DecimalPoint", "12.5", Outcome::kFail, 0, "F6101"},
    {"SecondHash", "8#1#2", Outcome::kFail, 0, "F6302"},
    {"BaseOne", "1#0", Outcome::kFail, 0, "F6303"},
};

class LengthReplyTest : public ::testing::TestWithParam<std::tuple<Console, LengthReply>> {};

// Builds text without blanks, so that trimming never shortens a cut record and the length of the
// new file shows the record length exactly.
std::string Pattern(size_t n) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  // The array has 37 elements with its closing NUL. Modulo 36 leaves the NUL out, so index 36
  // starts again at 'a'.
  for (size_t i = 0; i < n; ++i) s += kChars[i % 36];
  return s;
}

TEST_P(LengthReplyTest, IsJudgedAsAnI6Field) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const bool one = IsOneConsole(console);
  // Longer than the longest record, so that the limit cuts it.
  const std::string line = Pattern(fixer::kMaxRecordLength + 50);
  // There is no new.txt beforehand, so the length question follows the new name directly.
  const Files files = {{"old.txt", line + "\n"}};
  std::vector<std::string> replies = {"old.txt", "new.txt", c.reply};
  // The repeated question needs a reply of its own, and 0 stops the run there.
  if (c.outcome == Outcome::kAskAgain) replies.push_back("0");
  Result r = RunFixer(Dialogue(console, replies, files));
  switch (c.outcome) {
    case Outcome::kStop:
      ASSERT_TRUE(ExitedWith(r, 0));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength}, End::kStop)));
      EXPECT_EQ(r.files, files) << "no new file before the length is accepted";
      break;
    case Outcome::kAskAgain:
      ASSERT_TRUE(ExitedWith(r, 0));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength, P::kLength}, End::kStop)));
      EXPECT_EQ(r.files, files);
      break;
    case Outcome::kAccept:
      ASSERT_TRUE(ExitedWith(r, 0));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength}, End::kStop)));
      // Checked before the lookups below, because operator[] would add an empty entry for a
      // missing file and hide that it was never created.
      ASSERT_TRUE(r.files.count("new.txt"));
      // The 2 is for CR LF: a length of 1 gives a file of 3 bytes. Comparing sizes first gives a
      // short message when a record of the greatest length is wrong.
      EXPECT_EQ(r.files["new.txt"].size(), static_cast<size_t>(c.n) + 2);
      EXPECT_EQ(r.files["new.txt"], line.substr(0, static_cast<size_t>(c.n)) + "\r\n");
      break;
    case Outcome::kFail:
      ASSERT_TRUE(ExitedWith(r, 1));
      // The report names CON because the failing read is that of the reply, before any record is
      // copied.
      EXPECT_TRUE(IsReport(r.err, c.number, "READ", "CON"));
      EXPECT_TRUE(OutputIs(r, ExpectedStdout(one, {P::kOld, P::kNew, P::kLength}, End::kFailInRead)));
      EXPECT_EQ(r.files, files);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, LengthReplyTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kLengthReplies)),
                         [](const auto& info) {
                           return std::string(ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace e2e
