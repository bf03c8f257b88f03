// Where records begin and end in a file, and what the fields receive.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "recio/input/line_end.h"
#include "recio/recio.h"
#include "recio/units/unit.h"
#include "tests/recio/scenario.h"

namespace {

// Copies every record of in.dat to out.dat as read with (A<width>), without
// the blanks the field reader filled in, each record followed by CR LF.
void CopyRecordsAsRead(int width) {
  char old[] = "in.dat";
  char fresh[] = "out.dat";
  recio::ConnectUnit(10, old, sizeof old - 1, recio::OpenStatus::kOld);
  recio::ConnectUnit(20, fresh, sizeof fresh - 1, recio::OpenStatus::kUnknown);
  std::vector<char> field(static_cast<size_t>(width));
  char readLayout[24];
  std::snprintf(readLayout, sizeof readLayout, "(A%d)", width);
  // With true as the last argument, the end of the file comes back as a negative result and leaves
  // the loop; other failures end the run inside the read.
  for (;;) {
    recio::TransferItem item = recio::Chars(field.data(), width);
    if (recio::ReadStatement(10, recio::LayoutField(readLayout, static_cast<int32_t>(std::strlen(readLayout))),
                             &item, 1, true) < 0)
      break;
    // Strips trailing blanks whether they were filled in or read, so the record of a case must not
    // end in a blank. A field of blanks alone gives n = 0.
    int n = width;
    while (n > 0 && field[static_cast<size_t>(n) - 1] == ' ') --n;
    char writeLayout[24];
    // A record of 3 characters is written with (A3); an empty one takes () and no items, which
    // still puts a bare CR LF in out.dat.
    std::snprintf(writeLayout, sizeof writeLayout, n ? "(A%d)" : "()", n);
    recio::TransferItem out = recio::Chars(field.data(), n);
    recio::WriteStatement(20, recio::LayoutField(writeLayout, static_cast<int32_t>(std::strlen(writeLayout))),
                          &out, n ? 1 : 0);
  }
  recio::StopRun();
}

std::string Records(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

struct BoundaryCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> records;
};

// The letters repeat every 26, and 1024 is not a multiple of 26, so a lost load of 1024 bytes
// shifts the letters after it by 10 places and shows in the comparison.
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(RecordBoundaries, EachFileYieldsItsRecords) {
  // The lengths sit at the edge of 1024-byte loads: 1023 letters with CR LF put the CR in the last
  // byte of one load and the LF in the first byte of the next.
  const std::string l1023 = Letters(1023), l1024 = Letters(1024), l2048 = Letters(2048);
  // A record's data ends at its first CR or LF, but the record itself ends only at an LF or at the
  // end of the file. So abc CR def LF yields abc and drops def, and LF CR leaves a CR at the head
  // of the next record, which is then empty. The case with a NUL needs explicit lengths, 9 bytes
  // in and 8 expected, as a string made from the plain literal would stop at the NUL.
  const std::vector<BoundaryCase> cases = {
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}},
      {"LF", "abc\ndef\n", {"abc", "def"}},
      {"mixed", "abc\r\ndef\nghi\r\n", {"abc", "def", "ghi"}},
      {"LF CR: later records start with the CR", "abc\n\rdef\n\rghi\n", {"abc", "", ""}},
      {"text CR more LF drops the rest", "abc\rdef\nxyz\n", {"abc", "xyz"}},
      {"text CR CR LF", "abc\r\r\nxyz\n", {"abc", "xyz"}},
      {"lone CRs: the first line only", "abc\rdef\rghi", {"abc"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"CR as byte 1024, LF as byte 1025", l1023 + "\r\nxyz\n", {l1023, "xyz"}},
      {"LF as byte 1024", l1023 + "\nxyz\n", {l1023, "xyz"}},
      {"last line without line end, short file", "abc\ndef", {"abc", "def"}},
      {"last line without line end at 1024 bytes", l1024, {l1024}},
      {"last line without line end at 2048 bytes", l2048, {l2048}},
      {"last line ends in a lone CR at 1024 bytes", l1023 + "\r", {l1023}},
      {"record ends exactly at the end of a load", l1023 + "\n", {l1023}},
      {"empty file", "", {}},
      {"Ctrl-Z line", "abc\n\x1a\r\ndef\n", {"abc", "\x1a", "def"}},
      {"lone Ctrl-Z after the last line end", "abc\n\x1a", {"abc", "\x1a"}},
      {"NUL, tab and high bytes pass unchanged", std::string("a\0b\tc\xff\x80z\n", 9),
       {std::string("a\0b\tc\xff\x80z", 8)}},
  };
  for (const BoundaryCase& c : cases) {
    scenario::Outcome o = scenario::Run([] { CopyRecordsAsRead(3000); }, {{"in.dat", c.bytes}});
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(o.files["out.dat"], Records(c.records)) << c.name;
  }
}

TEST(RecordBoundaries, LongLineSpansLoadsAndTheNextRecordFollows) {
  // The field takes the first 10000 letters and the read must skip the other 10000 up to the LF,
  // across several loads, or the second record would start with letter 10001.
  std::string line = Letters(20000);
  scenario::Outcome o = scenario::Run([] { CopyRecordsAsRead(10000); }, {{"in.dat", line + "\r\nnext\n"}});
  EXPECT_EQ(o.files["out.dat"], Records({line.substr(0, 10000), "next"}));
}

// A record whose data end at every place around the end of the first load
// (the load's last bytes, the next load's first), after a short record or
// at the start of the file, ended by CR LF, LF or a CR followed by more
// text, read into a field that it fills, or one it does not reach the end of
// (1022: one more than what the first load holds of the record after the
// short one).
TEST(RecordBoundaries, DataEndAtEveryPlaceAroundTheEndOfALoad) {
  for (const int width : {5, 1000, 1022, 1023, 3000}) {
    for (const bool afterShort : {false, true}) {
      for (size_t end = 1019; end <= 1027; ++end) {
        for (const char* ending : {"\r\n", "\n", "\rq\n"}) {
          // One file per case: the record's data end at byte `end` of the file.
          const std::string head = afterShort ? "ab\n" : "";
          const std::string data = Letters(end - head.size());
          const std::string file = head + data + ending + "xyz\n";
          std::vector<std::string> expected;
          if (afterShort) expected.push_back("ab");
          expected.push_back(data.substr(0, static_cast<size_t>(width)));
          expected.push_back("xyz");
          scenario::Outcome o = scenario::Run([width] { CopyRecordsAsRead(width); }, {{"in.dat", file}});
          ASSERT_EQ(o.status, 0) << o.err;
          EXPECT_EQ(o.files["out.dat"], Records(expected))
              << "width " << width << ", data end at " << end << (afterShort ? " after a short record" : "");
        }
      }
    }
  }
}

// The byte after a full load is no part of the data, whatever it holds: a
// CR as the load's last byte does not end the record with it, and the LF
// that the next load begins with does.
TEST(RecordBoundaries, ByteAfterAFullLoadIsNotData) {
  const std::string l1023 = Letters(1023);
  scenario::Outcome o = scenario::Run(
      [] {
        char old[] = "in.dat", fresh[] = "out.dat";
        recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
        // The byte that no load fills, an LF here.
        recio::Unit* u = recio::SelectUnit(10, recio::Direction::kInput);
        u->buffer[u->bufferSize] = '\n';
        recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
        static char field[1100];
        static const recio::Layout in = recio::PrepareLayout("(A1100)");
        static const recio::Layout out = recio::PrepareLayout("(A)");
        recio::PreparedStatement read;
        for (;;) {
          recio::TransferItem item = recio::Chars(field, 1100);
          int32_t taken = 0;
          if (recio::ReadStatement(read, 10, in, &item, 1, true, &taken) < 0) break;
          recio::TransferItem o = recio::Chars(field, taken);
          recio::WriteStatement(20, out, &o, 1);
        }
        recio::StopRun();
      },
      {{"in.dat", l1023 + "\r\nxyz\n"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.files["out.dat"], Records({l1023, "xyz"}));
}

// A read whose caller keeps its field from one read to the next, and says
// so, blanks only what the last record left and this one does not cover:
// after every pair of record lengths from empty to longer than the field
// (CR LF, LF and a CR with more text after it by turns), the field holds
// the record and blanks, exactly.
TEST(CharacterFields, KeptFieldHoldsEachRecordAndBlanks) {
  for (const size_t width : {size_t{16}, size_t{40}, size_t{80}}) {
    std::string file, expected;
    const char* endings[] = {"\r\n", "\n", "\rtail\n"};
    size_t serial = 0;
    auto add = [&](size_t n) {
      const std::string data = Letters(n + serial % 7).substr(serial % 7);
      file += data + endings[serial++ % 3];
      std::string field = data.substr(0, width);
      field.resize(width, ' ');
      expected += field + "\r\n";
    };
    for (size_t a = 0; a <= width + 3; ++a)
      for (size_t b = 0; b <= width + 3; ++b) {
        add(a);
        add(b);
      }
    scenario::Outcome o = scenario::Run(
        [width] {
          char old[] = "in.dat", fresh[] = "out.dat";
          recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
          recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
          char layout[16];
          std::snprintf(layout, sizeof layout, "(A%zu)", width);
          const recio::Layout in = recio::PrepareLayout(layout);
          static char field[96];
          std::memset(field, '#', sizeof field);
          recio::TransferItem item = recio::Chars(field, static_cast<int32_t>(width));
          recio::PreparedStatement read(recio::ItemsSinceLastRead::kUntouched), write;
          while (recio::ReadStatement(read, 10, in, &item, 1, true, nullptr) == 0) {
            if (field[width] != '#') frame::ExitRun(3);
            recio::WriteStatement(write, 20, in, &item, 1);
          }
          recio::StopRun();
        },
        {{"in.dat", file}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.files["out.dat"] == expected) << "width " << width;
  }
}

// The search for the end of a record's data, against a byte-by-byte search:
// every length up to a few blocks of 16 and 32, with a CR, an LF, both, or
// neither at every place, in a buffer whose neighbours hold line ends too.
TEST(RecordBoundaries, DataEndSearchFindsTheFirstCrOrLf) {
  for (size_t n = 0; n <= 80; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (const char* ends : {"\r", "\n", "\r\n", "\n\r"}) {
        // One guard byte sits on each side of the n bytes under test, so a search that looks past
        // either edge would report a guard where null is expected.
        std::string bytes(n + 2, 'x');
        bytes.front() = '\n';
        bytes.back() = '\r';
        // The line end is cut to the n - at bytes left, which keeps the rear guard intact: with n
        // = 5 and at = 4, CR LF places only the CR. With at == n nothing is placed and the
        // expected result stays null.
        bytes.replace(1 + at, std::min(std::strlen(ends), n - at), ends, std::min(std::strlen(ends), n - at));
        const char* p = bytes.data() + 1;
        const char* want = nullptr;
        for (size_t i = 0; i < n && !want; ++i)
          if (p[i] == '\r' || p[i] == '\n') want = p + i;
        ASSERT_EQ(recio::FindDataEnd(p, n), want) << "n=" << n << " at=" << at;
      }
    }
  }
}

// Fields of one statement on a record: what each receives.
struct FieldCase {
  const char* layout;
  int lengths[3];
  std::string record;
  std::vector<std::string> fields;
};

TEST(CharacterFields, WidthsAndShortRecords) {
  const std::vector<FieldCase> cases = {
      {"(A3)", {5, 0, 0}, "abcdef", {"abc  "}},
      {"(A)", {5, 0, 0}, "abcdef", {"abcde"}},
      {"(A8)", {5, 0, 0}, "abcdefghij", {"defgh"}},
      {"(A8)", {5, 0, 0}, "abcdef", {"def  "}},
      {"(A8)", {5, 0, 0}, "ab", {"     "}},
      {"(3A3)", {3, 3, 3}, "abcd", {"abc", "d  ", "   "}},
      {"(A2,A2,A2)", {2, 2, 2}, "abc\rxyz", {"ab", "c ", "  "}},
  };
  for (const FieldCase& c : cases) {
    scenario::Outcome o = scenario::Run(
        [&c] {
          char old[] = "in.dat", fresh[] = "out.dat";
          recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
          recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
          char fields[3][16];
          recio::TransferItem items[3];
          int count = 0;
          for (; count < 3 && c.lengths[count]; ++count)
            items[count] = recio::Chars(fields[count], c.lengths[count]);
          recio::ReadStatement(10, recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))),
                               items, count, false);
          static const recio::Layout each = recio::PrepareLayout("(A)");
          for (int i = 0; i < count; ++i) recio::WriteStatement(20, each, &items[i], 1);
          recio::StopRun();
        },
        {{"in.dat", c.record + "\n"}});
    EXPECT_EQ(o.files["out.dat"], Records(c.fields)) << c.layout << " on " << c.record;
  }
}

// A run of fields of 4 characters, and a tail field of 3 when the case has
// one, read by one statement: what the fields receive, and how many
// characters the statement reports as taken from the record (the blanks that
// fill a field behind the record's data do not count).
TEST(CharacterFields, RunsOfFieldsAndTheCharactersTaken) {
  struct Case {
    const char* layout;
    int runCount;
    bool tail;
    std::string bytes;
    std::string fields;
    int taken;
  };
  const std::vector<Case> cases = {
      {"(3a4)", 3, false, "abcdefghij\n", "abcdefghij  ", 10},
      {"(3a4)", 3, false, "abcdefghijklmnop\n", "abcdefghijkl", 12},
      {"(3a)", 3, false, "abcdefghijklmnop\n", "abcdefghijkl", 12},
      {"(3a4)", 3, false, "\n", "            ", 0},
      {"(3a4)", 3, false, "ab\rcdefgh\n", "ab          ", 2},
      {"(a4,a4,a4)", 3, false, "abcdef\n", "abcdef      ", 6},
      {"(2a4,a3)", 2, true, "abcdefghijk\n", "abcdefghijk", 11},
      {"(2a4,a3)", 2, true, "abcdefghi\n", "abcdefghi  ", 9},
      {"(2a4,a3)", 2, true, "abc\n", "abc        ", 3},
      {"(2a4,a3)", 2, true, "abc\rdefgh\n", "abc        ", 3},
      {"(4a4)", 3, false, "abcdefghijklmnop\n", "abcdefghijkl", 12},
      {"(3a2)", 3, false, "abcdef\n", "ab  cd  ef  ", 6},
      {"(3a6)", 3, false, "abcdefghijklmnopqr\n", "cdefijklopqr", 12},
      // The layout is used up after two fields: the third comes from the next record.
      {"(2a4)", 3, false, "abcdefgh\nijkl\n", "abcdefghijkl", 12},
      {"(2a4)", 3, false, "abcdef\nijkl\n", "abcdef  ijkl", 10},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run(
        [&c] {
          char old[] = "in.dat", fresh[] = "out.dat";
          recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
          recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
          static char fields[16];
          std::memset(fields, '#', sizeof fields);
          recio::TransferItem items[2] = {recio::CharRun(fields, 4, c.runCount),
                                          recio::Chars(fields + 4 * c.runCount, 3)};
          int32_t taken = -1;
          recio::ReadStatement(10, recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))),
                               items, c.tail ? 2 : 1, false, &taken);
          recio::TransferItem out[2] = {recio::Chars(fields, 4 * c.runCount + (c.tail ? 3 : 0)),
                                        recio::IntegerOut(taken)};
          recio::WriteStatement(20, recio::LayoutField("(a/i5)", 6), out, 2);
          recio::StopRun();
        },
        {{"in.dat", c.bytes}});
    char taken[8];
    std::snprintf(taken, sizeof taken, "%5d", c.taken);
    EXPECT_EQ(o.files["out.dat"], Records({c.fields, taken})) << c.layout << " on " << c.bytes;
  }
}

// Integer fields read with (I6), one record each.
TEST(IntegerFields, ScannedTokens) {
  // Blanks and tabs inside a number are skipped, so 1 000 gives 1000; a comma ends it, so 1,000
  // gives 1. The width of 6 cuts 1234567 to 123456, and 16#64 is read in base 16: 6 * 16 + 4 =
  // 100. An empty record gives 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"80", 80},    {"0080", 80},   {"1 000", 1000},     {"1,000", 1},    {"-07", -7},
      {"1234567", 123456}, {"", 0},  {"  12", 12},        {"1\t0", 10},    {"+7", 7},
      {"16#64", 100}, {"-0", 0},     {"000", 0},
  };
  std::string input;
  for (const auto& c : cases) input += c.first + "\n";
  scenario::Outcome o = scenario::Run(
      [] {
        char old[] = "in.dat", fresh[] = "out.dat";
        recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
        recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
        static const recio::Layout in = recio::PrepareLayout("(I6)");
        static const recio::Layout out = recio::PrepareLayout("(I8)");
        int32_t value;
        recio::TransferItem item = recio::IntegerIn(&value);
        while (recio::ReadStatement(10, in, &item, 1, true) == 0) {
          recio::TransferItem o = recio::IntegerOut(value);
          recio::WriteStatement(20, out, &o, 1);
        }
        recio::StopRun();
      },
      {{"in.dat", input}});
  std::string expected;
  for (const auto& c : cases) {
    char line[16];
    std::snprintf(line, sizeof line, "%8d\r\n", c.second);
    expected += line;
  }
  EXPECT_EQ(o.files["out.dat"], expected);
}

// A statement that meets a failure ends the run with the report; an end of
// file without an end-of-file branch is reported like any other failure.
TEST(ReadFailures, ReportedWithTheStatementAndUnit) {
  struct Case {
    const char* record;
    const char* report;
  };
  // Only the start of the report is compared, up to the dash before the message. The last case is
  // an empty file, not an empty line, which would read as 0.
  const Case cases[] = {
      {"12abc\n", "\r\nrun-time error F6101: READ(in.dat)\r\n- "},
      {"abc\n", "\r\nrun-time error F6101: READ(in.dat)\r\n- "},
      {"8#1#2\n", "\r\nrun-time error F6302: READ(in.dat)\r\n- "},
      {"1#0\n", "\r\nrun-time error F6303: READ(in.dat)\r\n- "},
      {"", "\r\nrun-time error F6501: READ(in.dat)\r\n- "},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run(
        [] {
          char old[] = "in.dat";
          recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
          static const recio::Layout in = recio::PrepareLayout("(I6)");
          int32_t value;
          recio::TransferItem item = recio::IntegerIn(&value);
          recio::ReadStatement(10, in, &item, 1, false);
          // Reached only if the read returns; status 0 and the stop text on standard output would
          // then fail the checks below.
          recio::StopRun();
        },
        {{"in.dat", c.record}});
    EXPECT_EQ(o.status, 1) << c.record;
    EXPECT_EQ(o.err.substr(0, std::strlen(c.report)), c.report) << c.record;
    EXPECT_EQ(o.err.substr(o.err.size() - 2), "\r\n");
    EXPECT_EQ(o.out, "");
  }
}

TEST(ReadFailures, ReadAfterTheEndOfFileIsRefused) {
  scenario::Outcome o = scenario::Run(
      [] {
        char old[] = "in.dat";
        recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
        static const recio::Layout in = recio::PrepareLayout("(A1)");
        char c;
        recio::TransferItem item = recio::Chars(&c, 1);
        // Status 3 marks a first read that did not report the end of the file, so it cannot pass
        // for the expected failure with status 1.
        if (recio::ReadStatement(10, in, &item, 1, true) != -1) frame::ExitRun(3);
        // This read comes after the end was already reported, so it must fail with F6405 and not
        // with F6501, the code for first meeting the end.
        recio::ReadStatement(10, in, &item, 1, false);
      },
      {{"in.dat", ""}});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6405: READ(in.dat)\r\n- ")) << o.err;
}

}  // namespace
