// What the new file holds after a copy: records cut or extended to the
// record length and trimmed, the record boundaries of the old file, the cut of
// an existing new file, and the sizes of the platform reads and writes.
#include <algorithm>
#include <map>
#include <string>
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
  ASSERT_TRUE(r.files.count("new.txt")) << "the connection creates the new file";
  EXPECT_EQ(r.files["new.txt"].size(), c.expected.size());
  EXPECT_EQ(Show(r.files["new.txt"]), Show(c.expected));
  EXPECT_EQ(r.files["old.txt"], c.old_bytes) << "the old file is only read";
}

INSTANTIATE_TEST_SUITE_P(Records, CopyTest, ::testing::ValuesIn(kCopyCases),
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
    EXPECT_TRUE(r.files["new.txt"] == expected) << "new file differs; size " << r.files["new.txt"].size()
                                                << ", expected " << expected.size();
  }
}

// ---- An existing new file --------------------------------------------------------

struct Existing {
  const char* name;
  std::string old_bytes;
  std::string before;
  std::string after;
};

const Existing kExisting[] = {
    {"EmptyOldFileKeepsIt", "", "former contents\r\nmore\r\n", "former contents\r\nmore\r\n"},
    {"CtrlZFirstKeepsIt", "\x1a\nabc\n", "former contents\r\n", "former contents\r\n"},
    {"FirstRecordCutsIt", "abc\n", "former contents, much longer than the copy\r\n" + Rep(5000, 'z'), "abc\r\n"},
    {"EmptyExistingFile", "abc\n", "", "abc\r\n"},
};

class ExistingTest : public ::testing::TestWithParam<Existing> {};

TEST_P(ExistingTest, IsCutOnlyAtTheFirstWrite) {
  const Existing& c = GetParam();
  Result r = RunFixer(Dialogue(Console::kPipe, {"old.txt", "new.txt", "y", "80"},
                               {{"old.txt", c.old_bytes}, {"new.txt", c.before}}));
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_TRUE(OutputIs(r, ExpectedStdout(false, {P::kOld, P::kNew, P::kOverwrite, P::kLength}, End::kStop)));
  EXPECT_EQ(Show(r.files["new.txt"]), Show(c.after));
}

INSTANTIATE_TEST_SUITE_P(NewFile, ExistingTest, ::testing::ValuesIn(kExisting),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Platform calls, seen through the seam build's trace ----------------------------

Result RunTraced(Console console, const std::vector<std::string>& replies, const Files& files) {
  Options o = Dialogue(console, replies, files);
  o.trace = true;
  return RunFixer(o);
}

TEST(Loads, RecordsOf1500BytesGoOutAs1024ThenTheRestAtExit) {
  // 15 records of 98 characters: 15 x 100 bytes with their CR LF.
  std::string old_bytes;
  for (int i = 0; i < 15; ++i) old_bytes += Letters(98) + "\n";
  for (Console console : {Console::kPipe, Console::kPty}) {
    if (!Applies(console)) continue;
    SCOPED_TRACE(ConsoleName(console));
    Result t = RunTraced(console, {"old.txt", "new.txt", "100"}, {{"old.txt", old_bytes}});
    ASSERT_TRUE(ExitedWith(t, 0));
    ASSERT_FALSE(t.trace.empty()) << "no trace written";
    EXPECT_EQ(t.files["new.txt"].size(), 1500u);

    const int h = FirstFileHandle(t.trace, "write");
    ASSERT_GT(h, 2);
    std::vector<TraceCall> writes = CallsOn(t.trace, "write", h);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].asked, 1024);
    EXPECT_EQ(writes[0].result, 1024);
    EXPECT_EQ(writes[1].asked, 476);
    EXPECT_EQ(writes[1].result, 476);

    // The last load is written at exit, after the stop text.
    size_t stop_at = t.trace.size(), last_load_at = t.trace.size();
    for (size_t i = 0; i < t.trace.size(); ++i) {
      const auto& c = t.trace[i];
      if (c.op == "write" && c.handle == 1 && c.asked == 28 && stop_at == t.trace.size()) stop_at = i;
      if (c.op == "write" && c.handle == h && c.asked == 476) last_load_at = i;
    }
    EXPECT_LT(stop_at, last_load_at);

    // Every read of the old file asks for 1024 bytes, every console read for 132.
    const int old_handle = FirstFileHandle(t.trace, "read");
    ASSERT_GT(old_handle, 2);
    ASSERT_NE(old_handle, h);
    std::vector<TraceCall> reads = CallsOn(t.trace, "read", old_handle);
    ASSERT_GE(reads.size(), 2u);
    for (const auto& c : reads) EXPECT_EQ(c.asked, 1024);
    EXPECT_EQ(reads[0].result, 1024);
    EXPECT_EQ(reads[1].result, static_cast<int64_t>(old_bytes.size()) - 1024);
    std::vector<TraceCall> console_reads = CallsOn(t.trace, "read", 0);
    ASSERT_FALSE(console_reads.empty());
    for (const auto& c : console_reads) EXPECT_EQ(c.asked, 132);
    if (console == Console::kPty) {
      // One typed line per read: "old.txt", "new.txt", "100" with CR LF.
      ASSERT_EQ(console_reads.size(), 3u);
      EXPECT_EQ(console_reads[0].result, 9);
      EXPECT_EQ(console_reads[2].result, 5);
    }
  }
}

// A record of exactly 1024 bytes stays in the buffer until a further byte
// needs room; 1024 bytes of records and nothing more go out in one write at exit.
TEST(Loads, ExactlyOneLoadIsWrittenAtExit) {
  Result t = RunTraced(Console::kPipe, {"old.txt", "new.txt", "2000"}, {{"old.txt", Letters(1022) + "\n"}});
  ASSERT_TRUE(ExitedWith(t, 0));
  const int h = FirstFileHandle(t.trace, "write");
  std::vector<TraceCall> writes = CallsOn(t.trace, "write", h);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].asked, 1024);
  EXPECT_EQ(t.files["new.txt"], Letters(1022) + "\r\n");
}

// A record of 10,000 characters is 10,002 bytes: nine whole loads during the
// copy and the rest at exit.
TEST(Loads, RecordOf10000Characters) {
  Result t = RunTraced(Console::kPipe, {"old.txt", "new.txt", "10000"}, {{"old.txt", Letters(10000) + "\n"}});
  ASSERT_TRUE(ExitedWith(t, 0));
  const int h = FirstFileHandle(t.trace, "write");
  std::vector<TraceCall> writes = CallsOn(t.trace, "write", h);
  ASSERT_EQ(writes.size(), 10u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(writes[i].asked, 1024);
  EXPECT_EQ(writes[9].asked, 10002 - 9 * 1024);
  EXPECT_EQ(t.files["new.txt"], Letters(10000) + "\r\n");
}

}  // namespace
}  // namespace e2e
