// Console records with their carriage control, disk records in 1024-byte
// loads, the cut at the first write, and the failures of writing.
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "recio/recio.h"
#include "recio/output/output.h"
#include "tests/recio/scenario.h"

namespace {

using plat::seam::Call;

// Writes each text as one console record on unit 6 ("" is an empty record),
// then exits without the stop text.
void WriteConsoleRecords(const std::vector<std::string>& records) {
  for (const std::string& text : records) {
    recio::TransferItem item = recio::Chars(const_cast<char*>(text.data()), static_cast<int32_t>(text.size()));
    static const recio::Layout field = recio::PrepareLayout("(A)");
    static const recio::Layout empty = recio::PrepareLayout("()");
    recio::WriteStatement(6, text.empty() ? empty : field, &item, text.empty() ? 0 : 1);
  }
  frame::ExitRun(0);
}

TEST(ConsoleRecords, CarriageControlOnAFreshAndAnOpenLine) {
  struct Case {
    std::vector<std::string> records;
    std::string out;  // standard output; the close at exit ends the open line
  };
  std::string long200(200, 'x');
  long200[0] = ' ';
  const std::vector<Case> cases = {
      {{" abc"}, "abc\r\n"},
      {{" abc", " def"}, "abc\r\ndef\r\n"},
      {{"0abc"}, "\r\nabc\r\n"},
      {{" ab", "0cd"}, "ab\r\n\r\ncd\r\n"},
      {{"+abc"}, "\rabc\r\n"},
      {{" ab", "+cd"}, "ab\rcd\r\n"},
      {{"1abc"}, "\r\n\f\b \rabc\r\n"},
      {{" ab", "1cd"}, "ab\r\n\f\b \rcd\r\n"},
      {{"xabc"}, "abc\r\n"},
      {{""}, "\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{"", " ab"}, "\r\nab\r\n"},
      {{long200}, std::string(199, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run([&c] { WriteConsoleRecords(c.records); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out) << c.records.size() << " records, first: " << c.records[0];
  }
}

TEST(ConsoleRecords, PromptsWithRedirectedConsoleAndTheStop) {
  scenario::Outcome o = scenario::Run([] {
    // The slash ends an empty record before the text, and the blank that opens the text is its
    // carriage control. For the second prompt this makes two line ends: one for the prompt line
    // still open, one for the empty record.
    static const recio::Layout first = recio::PrepareLayout("(/' Name of file to fix, or [RETURN] to stop')");
    static const recio::Layout second = recio::PrepareLayout("(/' Overwrite file (y/n)? ')");
    recio::WriteStatement(6, first, nullptr, 0);
    recio::WriteStatement(6, second, nullptr, 0);
    recio::StopRun();
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "\r\nName of file to fix, or [RETURN] to stop"
            "\r\n\r\nOverwrite file (y/n)? "
            "\r\nStop - Program terminated.\r\n\r\n");
}

// Connects out.dat and writes `bytes` bytes of records to it: records of 98
// letters and CR LF, the last one shorter when `bytes` is no multiple of 100.
void WriteRecordsOf100(int bytes) {
  char fresh[] = "out.dat";
  recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
  static const recio::Layout layout = recio::PrepareLayout("(A)");
  static char line[100];
  for (int written = 0; written < bytes; written += 100) {
    int n = bytes - written >= 100 ? 98 : bytes - written - 2;
    std::memset(line, 'a' + (written / 100) % 26, sizeof line);
    recio::TransferItem item = recio::Chars(line, n);
    recio::WriteStatement(20, layout, &item, 1);
  }
}

// Builds the same bytes as WriteRecordsOf100 without the record layer, so the two loops must
// change together.
std::string RecordsOf100(int bytes) {
  std::string s;
  for (int written = 0; written < bytes; written += 100) {
    int n = bytes - written >= 100 ? 98 : bytes - written - 2;
    s += std::string(static_cast<size_t>(n), static_cast<char>('a' + (written / 100) % 26)) + "\r\n";
  }
  return s;
}

// What out.dat holds after a run.
enum class After {
  kRecords,    // every record written
  kFirstLoad,  // the first 1024 bytes of them
  kBefore,     // what it held before the run
  kEmpty,      // nothing, and it exists
  kUnchecked,
};

// A run that writes records to out.dat (WriteRecordsOf100) and stops, with a
// failure of the platform armed first.
struct DiskCase {
  const char* name;
  int bytes;
  bool existing;  // out.dat holds 3000 bytes before the run
  struct {
    Call call;
    uint64_t nth;
    uint32_t code;    // 0: no failure
    uint32_t repeat;  // 0: every call from the nth on
    bool onOut;       // only the calls on out.dat count
  } failure;
  int status;
  std::string report;  // the start of standard error
  After after;         // what out.dat holds after the run
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

const std::string kBefore(3000, 'q');
constexpr decltype(DiskCase::failure) kNoFailure = {Call::kWrite, 0, 0, 0, false};

std::string WriteReport(const char* number) {
  return std::string("\r\nrun-time error ") + number + ": WRITE(out.dat)\r\n- ";
}

const DiskCase kDiskCases[] = {
    // Whole loads go out as they fill, the rest at the close (no record at
    // all: NewFileCreatedEmpty).
    {"OneRecord", 100, false, kNoFailure, 0, "", After::kRecords},
    {"LessThanALoad", 1000, false, kNoFailure, 0, "", After::kRecords},
    {"ALoadAndAPart", 1500, false, kNoFailure, 0, "", After::kRecords},
    {"TwoLoadsAndAPart", 3000, false, kNoFailure, 0, "", After::kRecords},
    {"TenThousandAndTwoBytes", 10002, false, kNoFailure, 0, "", After::kRecords},
    // The load is written only when a further byte needs room: with exactly
    // 1024 bytes placed, the write happens at the close; with 1025, during
    // the write.
    {"FullLoadGoesOutAtTheClose", 1024, false, {Call::kWrite, 1, plat::err::kDiskFull, 0, true}, 1,
     "\r\nrun-time error F6422: CLOSE(out.dat)\r\n- ", After::kEmpty},
    {"FullLoadGoesOutWithTheNextByte", 1025, false, {Call::kWrite, 1, plat::err::kDiskFull, 0, true}, 1,
     WriteReport("F6422"), After::kEmpty},
    // A failing load: the loads before it stay in the file, the report names
    // the statement, and the failed load is not tried again at the close.
    {"FailedLoadDiskFull", 5000, false, {Call::kWrite, 2, plat::err::kDiskFull, 1, true}, 1, WriteReport("F6422"),
     After::kFirstLoad},
    {"FailedLoadAccessDenied", 5000, false, {Call::kWrite, 2, plat::err::kAccessDenied, 1, true}, 1,
     WriteReport("F6421"), After::kFirstLoad},
    {"FailedLoadLockViolation", 5000, false, {Call::kWrite, 2, plat::err::kLockViolation, 1, true}, 1,
     WriteReport("F6421"), After::kFirstLoad},
    {"FailedLoadDeviceError", 5000, false, {Call::kWrite, 2, plat::err::kIoDevice, 1, true}, 1, WriteReport("F6423"),
     After::kFirstLoad},
    {"FailedLoadBrokenPipe", 5000, false, {Call::kWrite, 2, plat::err::kBrokenPipe, 1, true}, 1,
     WriteReport("F6423"), After::kFirstLoad},
    // An existing file is cut at the first write only; a connection alone
    // leaves it, or creates an empty one.
    {"ExistingFileCutAtTheFirstWrite", 200, true, kNoFailure, 0, "", After::kRecords},
    {"ExistingFileWithoutAWriteKept", 0, true, kNoFailure, 0, "", After::kBefore},
    {"NewFileCreatedEmpty", 0, false, kNoFailure, 0, "", After::kEmpty},
    // A failed cut is reported; a file the connection created is never cut.
    {"FailedCutAccessDenied", 200, true, {Call::kSetLength, 1, plat::err::kAccessDenied, 0, false}, 1,
     WriteReport("F6421"), After::kUnchecked},
    {"FailedCutDeviceError", 200, true, {Call::kSetLength, 1, plat::err::kIoDevice, 0, false}, 1,
     WriteReport("F6423"), After::kUnchecked},
    {"CreatedFileNeverCut", 200, false, {Call::kSetLength, 1, plat::err::kIoDevice, 0, false}, 0, "",
     After::kRecords},
};

class DiskRecordsTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DiskRecordsTest, WrittenInLoadsOrReported) {
  const DiskCase& c = GetParam();
  scenario::Outcome o = scenario::Run(
      [&c] {
        const auto& f = c.failure;
        if (f.code)
          plat::seam::FailCall(f.call, f.nth, f.code, f.repeat,
                               f.onOut ? scenario::NextFileHandles(1)[0] : plat::kInvalidHandle);
        WriteRecordsOf100(c.bytes);
        recio::StopRun();
      },
      c.existing ? std::map<std::string, std::string>{{"out.dat", kBefore}} : std::map<std::string, std::string>{});
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_TRUE(scenario::StartsWith(o.err, c.report)) << o.err;
  if (c.status == 0) {
    EXPECT_EQ(o.err, "");
  }
  // The stop text shows when the run got to the stop: a failure at the close
  // comes after it, one in a statement before.
  const bool stopped = c.status == 0 || c.report.find(": CLOSE(") != std::string::npos;
  EXPECT_EQ(o.out, stopped ? "Stop - Program terminated.\r\n" : "");
  if (c.after == After::kUnchecked) return;
  ASSERT_EQ(o.files.count("out.dat"), 1u);
  const std::string records = RecordsOf100(c.bytes);
  const std::string expected = c.after == After::kRecords     ? records
                               : c.after == After::kFirstLoad ? records.substr(0, 1024)
                               : c.after == After::kBefore    ? kBefore
                                                              : "";
  EXPECT_EQ(o.files["out.dat"], expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, DiskRecordsTest, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskRecords, RecordOfTenThousandCharacters) {
  scenario::Outcome o = scenario::Run([] {
    char fresh[] = "out.dat";
    recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
    static char record[10000];
    std::memset(record, 'r', sizeof record);
    recio::TransferItem item = recio::CharRun(record, 100, 100);
    recio::WriteStatement(20, recio::LayoutField("(100a100)           ", 20), &item, 1);
    recio::StopRun();
  });
  std::string expected(10000, 'r');
  expected += "\r\n";
  EXPECT_EQ(o.files["out.dat"], expected);
}

}  // namespace
