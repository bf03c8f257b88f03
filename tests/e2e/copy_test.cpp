// What the new file holds after a copy: records cut or extended to the
// record length and trimmed, the record boundaries of the old file, the cut of
// an existing new file, and the sizes of the platform reads and writes.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using P = Prompt;
using Files = std::map<std::string, std::string>;

std::string Rep(size_t n, char c) { return std::string(n, c); }

struct CopyCase {
  const char* name;
  int n;
  std::string old_bytes;
  std::string expected;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

const CopyCase kCopyCases[] = {
    // Cut, extend, trim.
    {"CutToLength", 5, "abcdefgh\n", "abcde\r\n"},
    {"TrailingBlanksTrimmed", 5, "ab   \n", "ab\r\n"},
    {"EmptyLineIsOneBlank", 80, "\n", " \r\n"},
    {"BlankLineIsOneBlank", 80, "        \n", " \r\n"},
    {"CutAt100", 100, Letters(150) + "\n", Letters(100) + "\r\n"},
    {"CutAt100ThenTrimmed", 100, Letters(90) + Rep(20, ' ') + Letters(40) + "\n", Letters(90) + "\r\n"},
    {"FiveFieldsAndTail", 537, Letters(600) + "\n", Letters(537) + "\r\n"},
    {"ShortRecordInLongLength", 537, "abc\n", "abc\r\n"},
    {"Length10000Of20000", 10000, Letters(20000) + "\nnext line\n", Letters(10000) + "\r\nnext line\r\n"},
    {"OnlyPosition101", 250, Rep(100, ' ') + "x" + Rep(200, ' ') + "\n", Rep(100, ' ') + "x\r\n"},
    {"Exactly100", 250, Letters(100) + "\n", Letters(100) + "\r\n"},
    {"LastCharOfPartialField", 205, Rep(204, ' ') + "z\n", Rep(204, ' ') + "z\r\n"},
    {"LeadingBlanksKept", 80, "   abc  \n", "   abc\r\n"},
    // Only 0x20 is a blank.
    {"TabAtEndKept", 80, "ab\t\n", "ab\t\r\n"},
    {"NulHighBytesKept", 80, std::string("a\0b\xff\x80 \n", 7), std::string("a\0b\xff\x80\r\n", 7)},
    // Ctrl-Z.
    {"CtrlZFirstStops", 80, "first\n\x1a rest\nafter\n", "first\r\n"},
    {"CtrlZLineAloneStops", 80, "first\n\x1a\r\nafter\n", "first\r\n"},
    {"CtrlZAfterLastLineEnd", 80, "first\n\x1a", "first\r\n"},
    {"CtrlZSecondCopied", 80, "a\x1a" "b\n", "a\x1a" "b\r\n"},
    {"CtrlZAfterBlanksCopied", 80, "  \x1a\n", "  \x1a\r\n"},
    // Line ends.
    {"LfOnly", 80, "one\ntwo\n", "one\r\ntwo\r\n"},
    {"CrLf", 80, "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"Mixed", 80, "one\r\ntwo\nthree\r\n", "one\r\ntwo\r\nthree\r\n"},
    {"CrEndsTheData", 80, "abc\rdef\nghi\n", "abc\r\nghi\r\n"},
    {"CrCrLf", 80, "abc\r\r\nx\n", "abc\r\nx\r\n"},
    {"LfCr", 80, "abc\n\rdef\n", "abc\r\n \r\n"},
    {"LoneCrsOnly", 80, "abc\rdef\rghi", "abc\r\n"},
    {"CrAt1024LfAt1025", 2000, Rep(1023, 'a') + "\r\nz\n", Rep(1023, 'a') + "\r\nz\r\n"},
    {"LfAt1024", 2000, Rep(1023, 'a') + "\nz\n", Rep(1023, 'a') + "\r\nz\r\n"},
    // A last line without line end is always delivered.
    {"LastLineWithoutLineEnd", 80, "one\ntwo", "one\r\ntwo\r\n"},
    {"Exactly1024NoLineEnd", 2000, Rep(1024, 'a'), Rep(1024, 'a') + "\r\n"},
    {"Exactly2048NoLineEnd", 2000, Rep(1000, 'a') + "\n" + Rep(1047, 'b'), Rep(1000, 'a') + "\r\n" + Rep(1047, 'b') + "\r\n"},
    {"Exactly1024EndsInLf", 2000, Rep(1023, 'a') + "\n", Rep(1023, 'a') + "\r\n"},
    // No record at all.
    {"EmptyOldFile", 80, "", ""},
};

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, NewFileHoldsTrimmedRecords) {
  const CopyCase& c = GetParam();
  Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", "new.txt", std::to_string(c.n)}, {{"old.txt", c.old_bytes}}));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kLength}, End::kStop)));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(FileIs(r, "new.txt", c.expected)) << "the connection creates the new file";
  EXPECT_EQ(r.files["old.txt"], c.old_bytes) << "the old file is only read";
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Many records across many loads, through a terminal console too.
TEST(Copy, ManyRecordsAcrossLoads) {
  std::string old_bytes, expected;
  for (int i = 0; i < 3000; ++i) {
    std::string text = Letters(static_cast<size_t>(i % 130));
    old_bytes += text + Rep(static_cast<size_t>(i % 7), ' ') + (i % 3 ? "\n" : "\r\n");
    std::string cut = text.substr(0, 97);
    expected += (cut.empty() ? " " : cut) + "\r\n";
  }
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    Result r = RunFixer(Dialogue(console, {"old.txt", "new.txt", "97"}, {{"old.txt", old_bytes}}));
    ASSERT_TRUE(ExitedWith(r, 0));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(IsOneConsole(console), {P::kOld, P::kNew, P::kLength}, End::kStop)));
    EXPECT_TRUE(FileIs(r, "new.txt", expected));
  }
}

// ---- An existing new file --------------------------------------------------------
//
// Answered "y", an existing new file holds the copy once the run reaches the
// stop: cut at the first write, or at the end of the copy when no record was
// written. A stop at any question, or a failure before the first write,
// leaves it as it was.

const std::string kFormer = "former contents\r\nmore\r\n";

struct Existing {
  const char* name;
  std::vector<std::string> replies;
  std::vector<Prompt> prompts;
  std::string old_bytes;
  std::string before;
  std::string after;
  int status = 0;
  const char* report = nullptr;  // the failure number, at READ of old.txt
};
void PrintTo(const Existing& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kYes = {"old.txt", "new.txt", "y", "80"};
const std::vector<Prompt> kAll = {P::kOld, P::kNew, P::kOverwrite, P::kLength};

// Before: an empty old file, or a first line starting with Ctrl-Z, left the
// former contents with status 0.
const Existing kExisting[] = {
    {"EmptyOldFileEmptiesIt", kYes, kAll, "", kFormer, ""},
    {"CtrlZFirstLineEmptiesIt", kYes, kAll, "\x1a\nabc\n", kFormer, ""},
    {"CtrlZStartingTheFirstLineEmptiesIt", kYes, kAll, "\x1a and more\nabc\n", kFormer, ""},
    {"FirstRecordCutsIt", kYes, kAll, "abc\n", "former contents, much longer than the copy\r\n" + Rep(5000, 'z'),
     "abc\r\n"},
    {"EmptyExistingFile", kYes, kAll, "abc\n", "", "abc\r\n"},
    {"StopAtTheOldName", {""}, {P::kOld}, "abc\n", kFormer, kFormer},
    {"StopAtTheNewName", {"old.txt", ""}, {P::kOld, P::kNew}, "abc\n", kFormer, kFormer},
    {"NoThenStopAtTheNewName", {"old.txt", "new.txt", "n", ""}, {P::kOld, P::kNew, P::kOverwrite, P::kNew}, "abc\n",
     kFormer, kFormer},
    {"StopAtTheLength", {"old.txt", "new.txt", "y", "0"}, kAll, "abc\n", kFormer, kFormer},
    {"FirstReadFails", kYes, kAll, "abc\n", kFormer, kFormer, 1, "F6500"},
    {"FirstReadOfAnEmptyOldFileFails", kYes, kAll, "", kFormer, kFormer, 1, "F6500"},
};

class ExistingTest : public ::testing::TestWithParam<Existing> {};

TEST_P(ExistingTest, HoldsTheCopyOnceTheRunStops) {
  const Existing& c = GetParam();
  const Files files = {{"old.txt", c.old_bytes}, {"new.txt", c.before}};
  // The replies from a file: the first handle above 2 that is read is then
  // the old file's on both systems (a Windows pipe's handle may be above 2).
  Options o = Dialogue(Console::kFile, c.replies, files);
  if (c.report) {
    // The first read of the old file fails with a device error, through the
    // seam build; a run without it names the old file's handle.
    Options probe = o;
    probe.trace = true;
    const int old_handle = FirstFileHandle(RunFixer(probe).trace, "read");
    ASSERT_GT(old_handle, 2);
    // Traced too: on Windows the trace file's handle comes before the old file's.
    o.trace = true;
    o.env = {{"FIXER_FAULTS", "read@" + std::to_string(old_handle) + ":1:1117:1"}};
  }
  Result r = RunFixer(o);
  ASSERT_TRUE(ExitedWith(r, c.status)) << Show(r.err);
  if (c.report) {
    EXPECT_TRUE(IsReport(r.err, c.report, "READ", "old.txt"));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, c.prompts, End::kFailAfterRead)));
  } else {
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, c.prompts, End::kStop)));
  }
  EXPECT_TRUE(FileIs(r, "new.txt", c.after));
  EXPECT_TRUE(FileIs(r, "old.txt", c.old_bytes));
}

INSTANTIATE_TEST_SUITE_P(Copy, ExistingTest, ::testing::ValuesIn(kExisting),
                         [](const auto& info) { return std::string(info.param.name); });

// A device as the new file is never cut, nor a name refused as the console:
// with nothing to copy, the run stops and no file appears.
TEST(ExistingDevice, IsNeverCut) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::vector<Prompt> prompts;
  };
  const Case cases[] = {
      {"NUL", {"old.txt", "NUL", "y", "80"}, kAll},
      {"CON", {"old.txt", "CON", ""}, {P::kOld, P::kNew, P::kNew}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = RunFixer(Dialogue(Console::kPipe, c.replies, {{"old.txt", ""}}));
    ASSERT_TRUE(ExitedWith(r, 0)) << Show(r.err);
    EXPECT_EQ(Show(r.err), Show(""));
    EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, c.prompts, End::kStop)));
    EXPECT_EQ(r.files, (Files{{"old.txt", ""}}));
  }
}

// ---- Platform calls, seen through the seam build's trace ----------------------------
//
// The new file is written in loads of 1024 bytes: a load goes out only when a
// further byte needs room, and the last one at exit, after the stop text.
// Every read of the old file asks for 1024 bytes, every console read for 132.

struct LoadCase {
  const char* name;
  int n;                        // the record length
  std::string old_bytes;
  std::string copy;             // the new file
  std::vector<int64_t> writes;  // the sizes of the new file's writes, in order
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::vector<int64_t> Loads(int whole, int64_t rest) {
  std::vector<int64_t> sizes(static_cast<size_t>(whole), 1024);
  sizes.push_back(rest);
  return sizes;
}

const LoadCase kLoads[] = {
    // 15 records of 98 characters: 15 x 100 bytes with their CR LF.
    {"RecordsOf1500BytesGoOutAs1024ThenTheRestAtExit", 100, Lines98(15), Records98(15), Loads(1, 476)},
    // A record of exactly 1024 bytes stays in the buffer until a further
    // byte needs room; 1024 bytes of records and nothing more go out in one
    // write at exit.
    {"ExactlyOneLoadIsWrittenAtExit", 2000, Letters(1022) + "\n", Letters(1022) + "\r\n", Loads(0, 1024)},
    // A record of 10,000 characters is 10,002 bytes: nine whole loads during
    // the copy and the rest at exit.
    {"RecordOf10000Characters", 10000, Letters(10000) + "\n", Letters(10000) + "\r\n", Loads(9, 10002 - 9 * 1024)},
};

class LoadsTest : public ::testing::TestWithParam<std::tuple<Console, LoadCase>> {};

TEST_P(LoadsTest, NewFileGoesOutInLoadsAndTheOldFileComesInLoads) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const std::vector<std::string> replies = {"old.txt", "new.txt", std::to_string(c.n)};
  Options o = Dialogue(console, replies, {{"old.txt", c.old_bytes}});
  o.trace = true;
  Result t = RunFixer(o);
  ASSERT_TRUE(ExitedWith(t, 0));
  ASSERT_FALSE(t.trace.empty()) << "no trace written";
  EXPECT_TRUE(FileIs(t, "new.txt", c.copy));

  const int h = FirstFileHandle(t.trace, "write");
  ASSERT_GT(h, 2);
  std::vector<int64_t> asked, written;
  for (const TraceCall& w : CallsOn(t.trace, "write", h)) {
    asked.push_back(w.asked);
    written.push_back(w.result);
  }
  EXPECT_EQ(asked, c.writes);
  EXPECT_EQ(written, c.writes);

  // The last load is written at exit, after the stop text.
  size_t stop_at = t.trace.size(), last_load_at = t.trace.size();
  for (size_t i = 0; i < t.trace.size(); ++i) {
    const TraceCall& call = t.trace[i];
    if (call.op == "write" && call.handle == 1 && call.asked == 28 && stop_at == t.trace.size()) stop_at = i;
    if (call.op == "write" && call.handle == h) last_load_at = i;
  }
  EXPECT_LT(stop_at, last_load_at);

  // The old file's reads: 1024 bytes asked each time, and each gets the
  // next 1024 bytes or the rest; nothing but ends of data after the last.
  const int old_handle = FirstFileHandle(t.trace, "read");
  ASSERT_GT(old_handle, 2);
  ASSERT_NE(old_handle, h);
  int64_t left = static_cast<int64_t>(c.old_bytes.size());
  for (const TraceCall& r : CallsOn(t.trace, "read", old_handle)) {
    EXPECT_EQ(r.asked, 1024);
    EXPECT_EQ(r.result, std::min<int64_t>(left, 1024));
    left -= r.result;
  }
  EXPECT_EQ(left, 0) << "bytes of the old file never read";

  std::vector<TraceCall> console_reads = CallsOn(t.trace, "read", 0);
  ASSERT_FALSE(console_reads.empty());
  for (const TraceCall& r : console_reads) EXPECT_EQ(r.asked, 132);
  if (console == Console::kPty) {
    // One typed line per read, with CR LF.
    ASSERT_EQ(console_reads.size(), replies.size());
    for (size_t i = 0; i < replies.size(); ++i)
      EXPECT_EQ(console_reads[i].result, static_cast<int64_t>(replies[i].size() + 2)) << replies[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Copy, LoadsTest,
                         ::testing::Combine(::testing::Values(Console::kPipe, Console::kPty),
                                            ::testing::ValuesIn(kLoads)),
                         [](const auto& info) { return NameOn(std::get<0>(info.param), std::get<1>(info.param).name); });

}  // namespace
}  // namespace e2e
