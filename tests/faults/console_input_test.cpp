// Bad replies at the console: NUL and high bytes, lines of 10,000 characters
// at each prompt, a reply stream that stops in the middle of a line, lines
// around the 132-byte pieces in which redirected input is read, and Ctrl-Z
// where the piece rule makes it the end of the data (a file's pieces of 132
// bytes, a pipe's lines). Each run must give the
// exact console bytes, files and status, and never crash or hang.
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace faults {
namespace {

using P = Prompt;

const char kOld[] = "abcdefgh  \nxy\n";
const char kCopy[] = "abcde\r\nxy\r\n";  // kOld under record length 5
const char kKeep[] = "keep me\r\n";

std::string Pad(const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }

// A reply line of 10,000 characters whose field part (60 characters, or the
// 6 of the record length) reads as `reply`.
std::string Long(const std::string& reply) { return Pad(reply, 60) + std::string(10000 - 60, 'z'); }

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Line 1 names the old file; line 2 repeats that name (refused, since it is
// connected) and runs to byte 300 of the data with a Ctrl-Z at byte `at`,
// past the reply field; then the new name and the length.
std::string CtrlZAt(size_t at) {
  std::string s = "old.txt\n" + Pad("old.txt", 301 - 8) + "\nnew.txt\n5\n";
  s[at] = '\x1a';
  return s;
}

struct BadInput {
  std::string name;
  std::string input;
  Files files;  // besides old.txt
  std::vector<Prompt> prompts;
  End end;
  const char* number;  // the report (nullptr: the stop)
  std::string reported;
  Files created;  // files the run leaves besides the ones it was given
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const std::vector<Prompt> kAll = {P::kOld, P::kNew, P::kLength};
const std::vector<Prompt> kAllOverwrite = {P::kOld, P::kNew, P::kOverwrite, P::kLength};
const Files kNone = {};
const Files kNewCopy = {{"new.txt", kCopy}};
const Files kExisting = {{"new.txt", kKeep}};

std::vector<BadInput> RedirectedCases() {
  std::vector<BadInput> v = {
      // NUL ends a name; a high byte is an ordinary character of it.
      {"NulEndsOldName", Join({std::string("old\0.txt", 8), "new.txt", "5"}), kNone, {P::kOld}, End::kFailAfterRead,
       "F6416", "old", kNone},
      {"NulEndsNewName", Join({"old.txt", std::string("new\0.txt", 8), "5"}), kNone, kAll, End::kStop, nullptr, "",
       {{"new", kCopy}}},
      {"HighBytesInOldName", Join({"\xff\xfe\x80.txt", "new.txt", "5"}), {{"\xff\xfe\x80.txt", kOld}}, kAll,
       End::kStop, nullptr, "", kNewCopy},
      {"HighByteAsLength", Join({"old.txt", "new.txt", "\xff"}), kNone, kAll, End::kFailInRead, "F6101", "CON",
       kNone},
      {"NulAsLength", Join({"old.txt", "new.txt", std::string(1, '\0')}), kNone, kAll, End::kFailInRead, "F6101",
       "CON", kNone},
      {"NulAfterLengthDigit", Join({"old.txt", "new.txt", std::string("5\0", 2)}), kNone, kAll, End::kFailInRead,
       "F6101", "CON", kNone},
      {"HighByteRefusesOverwrite", Join({"old.txt", "new.txt", "\xff", ""}), kExisting,
       {P::kOld, P::kNew, P::kOverwrite, P::kNew}, End::kStop, nullptr, "", kNone},
      {"NulRefusesOverwrite", Join({"old.txt", "new.txt", std::string(1, '\0'), ""}), kExisting,
       {P::kOld, P::kNew, P::kOverwrite, P::kNew}, End::kStop, nullptr, "", kNone},

      // Lines of 10,000 characters: the field takes its part, the rest is skipped.
      {"LongOldName", Join({Long("old.txt"), "new.txt", "5"}), kNone, kAll, End::kStop, nullptr, "", kNewCopy},
      {"LongNewName", Join({"old.txt", Long("new.txt"), "5"}), kNone, kAll, End::kStop, nullptr, "", kNewCopy},
      {"LongOverwriteAnswer", Join({"old.txt", "new.txt", Long("yes"), "5"}), kExisting, kAllOverwrite, End::kStop,
       nullptr, "", kNewCopy},
      {"LongLength", Join({"old.txt", "new.txt", Long("5")}), kNone, kAll, End::kStop, nullptr, "", kNewCopy},
      {"LongEverywhere", Join({Long("old.txt"), Long("new.txt"), Long("y"), Long("5")}), kExisting, kAllOverwrite,
       End::kStop, nullptr, "", kNewCopy},
      {"LongRefusedNameThenEnd", Join({"old.txt", Long("OLD.TXT")}), kNone, {P::kOld, P::kNew, P::kNew},
       End::kFailInRead, "F6501", "CON", kNone},

      // The data stops in the middle of a reply: that reply is still taken.
      {"EndsInOldName", "old.txt", kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501", "CON", kNone},
      {"EndsInNewName", "old.txt\nnew.txt", kNone, kAll, End::kFailInRead, "F6501", "CON", kNone},
      {"EndsInOverwriteAnswer", "old.txt\nnew.txt\ny", kExisting, kAllOverwrite, End::kFailInRead, "F6501", "CON",
       kNone},
      {"EndsInLength", "old.txt\nnew.txt\n5", kNone, kAll, End::kStop, nullptr, "", kNewCopy},
      {"EndsInLongLength", "old.txt\nnew.txt\n" + Pad("5", 300), kNone, kAll, End::kStop, nullptr, "", kNewCopy},

  };
  // Ctrl-Z as the third-last byte of a piece is the end of the data; one
  // byte either side of where it would be in a file's or a pipe's pieces, it
  // is data.
  for (size_t at : {128u, 130u, 260u, 262u})
    v.push_back({"CtrlZAtByte" + std::to_string(at) + "IsData", CtrlZAt(at), kNone, {P::kOld, P::kNew, P::kNew, P::kLength},
                 End::kStop, nullptr, "", kNewCopy});

  // A first reply line of 130 to 133 characters: its line end falls before,
  // on and after the end of the first piece, also as a CR LF pair split
  // across two pieces.
  for (size_t n : {130u, 131u, 132u, 133u})
    for (const char* end : {"\n", "\r\n"})
      v.push_back({"OldNameLine" + std::to_string(n) + (end[0] == '\r' ? "CrLf" : "Lf"),
                   Pad("old.txt", n) + end + "new.txt\n5\n", kNone, kAll, End::kStop, nullptr, "", kNewCopy});

  // The last reply without line end, the data ending around a piece end.
  for (size_t total : {131u, 132u, 133u, 263u, 264u, 265u})
    v.push_back({"LastReplyUnterminatedTotal" + std::to_string(total), Pad("old.txt\nnew.txt\n5", total), kNone,
                 kAll, End::kStop, nullptr, "", kNewCopy});
  // The last reply's LF as the last byte of the second piece.
  v.push_back({"LastLineEndsSecondPiece", Pad("old.txt\nnew.txt\n5", 263) + "\n", kNone, kAll, End::kStop, nullptr,
               "", kNewCopy});
  return v;
}

// A file is read in pieces of 132 bytes: Ctrl-Z as the third-last byte of
// one is the end of the data, wherever it falls in the lines.
std::vector<BadInput> FilePieceCases() {
  return {
      {"CtrlZThirdLastOfFirstPiece", CtrlZAt(129), kNone, {P::kOld}, End::kFailInRead, "F6501", "CON", kNone},
      {"CtrlZThirdLastOfSecondPiece", CtrlZAt(261), kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501", "CON",
       kNone},
      {"CtrlZShortFinalPiece", "old.txt\nnew.txt\n5\n\x1a.\n", kNone, {P::kOld}, End::kFailInRead, "F6501", "CON",
       kNone},
  };
}

// A pipe is read a line at a time, each line in pieces of at most 132 bytes
// (bytes 8 to 139, 140 to 271 and 272 to 301 of the second line here): Ctrl-Z
// as the third-last byte of such a piece is the end of the data, and a line
// that is never read is never judged.
std::vector<BadInput> PipeLineCases() {
  return {
      {"CtrlZThirdLastOfALinesFirstPiece", CtrlZAt(137), kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501", "CON",
       kNone},
      {"CtrlZThirdLastOfALinesSecondPiece", CtrlZAt(269), kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501",
       "CON", kNone},
      {"CtrlZThirdLastOfALinesLastPiece", CtrlZAt(299), kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501", "CON",
       kNone},
      {"CtrlZInTheFilesFirstPieceIsData", CtrlZAt(129), kNone, {P::kOld, P::kNew, P::kNew, P::kLength}, End::kStop,
       nullptr, "", kNewCopy},
      {"CtrlZLineAfterTheLastReplyIsNotRead", "old.txt\nnew.txt\n5\n\x1a.\n", kNone, kAll, End::kStop, nullptr, "",
       kNewCopy},
  };
}

void Check(Console console, const BadInput& c) {
  E2E_SKIP_UNLESS_APPLIES(console);
  // A Windows program's names are in its ANSI code page, which Wine keeps in
  // the POSIX file system as UTF-8: the harness's byte names are not its names.
  if (std::string(c.name) == "HighBytesInOldName") E2E_POSIX_ONLY("names as raw bytes");
  E2E_SKIP_UNLESS_TYPEABLE(console, c.input);
  Options o;
  o.console = console;
  o.input = c.input;
  o.files = c.files;
  o.files["old.txt"] = kOld;
  Result r = RunFixer(o);
  ASSERT_TRUE(e2e::ExitedWith(r, c.number ? 1 : 0));
  if (c.number)
    EXPECT_TRUE(e2e::IsReport(r.err, c.number, c.end == End::kFailInRead ? "READ" : "OPEN", c.reported));
  else
    EXPECT_EQ(e2e::Show(r.err), "\"\"");
  EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(e2e::IsOneConsole(console), c.prompts, c.end)));
  Files expected = o.files;
  for (const auto& [name, bytes] : c.created) expected[name] = bytes;
  EXPECT_EQ(r.files, expected);
}

class RedirectedInput : public ::testing::TestWithParam<std::tuple<Console, BadInput>> {};

TEST_P(RedirectedInput, ExactDialogue) {
  const auto& [console, c] = GetParam();
  Check(console, c);
}

INSTANTIATE_TEST_SUITE_P(Console, RedirectedInput,
                         ::testing::Combine(::testing::Values(Console::kFile, Console::kPipe),
                                            ::testing::ValuesIn(RedirectedCases())),
                         [](const auto& info) {
                           return std::string(e2e::ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

class FilePieces : public ::testing::TestWithParam<BadInput> {};

TEST_P(FilePieces, ExactDialogue) { Check(Console::kFile, GetParam()); }

INSTANTIATE_TEST_SUITE_P(File, FilePieces, ::testing::ValuesIn(FilePieceCases()),
                         [](const auto& info) { return info.param.name; });

class PipeLines : public ::testing::TestWithParam<BadInput> {};

TEST_P(PipeLines, ExactDialogue) { Check(Console::kPipe, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pipe, PipeLines, ::testing::ValuesIn(PipeLineCases()),
                         [](const auto& info) { return info.param.name; });

// A name whose first character is NUL is not blank for the dialogue but
// empty for the connection, which asks for the name itself and reads it from
// the same redirected stream.
TEST(RedirectedInputLiteral, NulFirstInOldNameAsksForTheName) {
  for (Console console : {Console::kFile, Console::kPipe}) {
    SCOPED_TRACE(e2e::ConsoleName(console));
    Options o;
    o.console = console;
    o.input = std::string("\0old.txt\n", 9) + "  old.txt  \nnew.txt\n5\n";
    o.files = {{"old.txt", kOld}};
    Result r = RunFixer(o);
    ASSERT_TRUE(e2e::ExitedWith(r, 0));
    EXPECT_TRUE(e2e::OutputIs(r, std::string("\r\nName of file to fix, or [RETURN] to stop"
                                             "\r\nFile name missing or blank - please enter file name\r\nUNIT 10? "
                                             "\r\n\r\nName of new file (different from old name)"
                                             "\r\n\r\n") +
                                     e2e::PromptText(P::kLength) + "\r\nStop - Program terminated.\r\n\r\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files, (Files{{"old.txt", kOld}, {"new.txt", kCopy}}));
  }
}

// ---- On a terminal ------------------------------------------------------------

std::vector<BadInput> TerminalCases() {
  return {
      {"NulEndsOldName", Join({std::string("old\0.txt", 8)}), kNone, {P::kOld}, End::kFailAfterRead, "F6416", "old",
       kNone},
      {"HighBytesInOldName", Join({"\xff\xfe\x80.txt", "new.txt", "5"}), {{"\xff\xfe\x80.txt", kOld}}, kAll,
       End::kStop, nullptr, "", kNewCopy},
      {"NulAsLength", Join({"old.txt", "new.txt", std::string(1, '\0')}), kNone, kAll, End::kFailInRead, "F6101",
       "CON", kNone},
      // A typed reply longer than 130 characters is refused at any prompt.
      {"LongOldName", Join({Long("old.txt")}), kNone, {P::kOld}, End::kFailInRead, "F6407", "CON", kNone},
      {"LongNewName", Join({"old.txt", Long("new.txt")}), kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6407", "CON",
       kNone},
      {"LongOverwriteAnswer", Join({"old.txt", "new.txt", Long("y")}), kExisting, {P::kOld, P::kNew, P::kOverwrite},
       End::kFailInRead, "F6407", "CON", kNone},
      {"LongLength", Join({"old.txt", "new.txt", Long("5")}), kNone, kAll, End::kFailInRead, "F6407", "CON", kNone},
      // Ctrl-D after text hands over the line without its line end.
      {"RepliesWithoutLineEnd", "old.txt\x04new.txt\x04" "5\x04", kNone, kAll, End::kStop, nullptr, "", kNewCopy},
      {"ReplyWithoutLineEndThenEnd", "old.txt\x04\x04", kNone, {P::kOld, P::kNew}, End::kFailInRead, "F6501", "CON",
       kNone},
  };
}

class TerminalInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(TerminalInput, ExactDialogue) { Check(Console::kPty, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pty, TerminalInput, ::testing::ValuesIn(TerminalCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace faults
