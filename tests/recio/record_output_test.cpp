// Console records with their carriage control, disk records in 1024-byte
// loads, the cut at the first write, and the failures of writing.
#include <cstring>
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

const std::vector<std::string>* g_records;

// Writes each text as one console record on unit 6 ("" is an empty record),
// then exits without the stop text.
void WriteConsoleRecords() {
  for (const std::string& text : *g_records) {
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
    g_records = &c.records;
    scenario::Outcome o = scenario::Run(WriteConsoleRecords);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out) << c.records.size() << " records, first: " << c.records[0];
  }
}

TEST(ConsoleRecords, PromptsWithRedirectedConsoleAndTheStop) {
  scenario::Outcome o = scenario::Run([] {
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

// Writes `bytes` bytes of records to out.dat: records of 98 letters and CR LF.
int g_bytes;
void WriteRecordsOf100() {
  char fresh[] = "out.dat";
  recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
  static const recio::Layout layout = recio::PrepareLayout("(A)");
  static char line[100];
  for (int written = 0; written < g_bytes; written += 100) {
    int n = g_bytes - written >= 100 ? 98 : g_bytes - written - 2;
    std::memset(line, 'a' + (written / 100) % 26, sizeof line);
    recio::TransferItem item = recio::Chars(line, n);
    recio::WriteStatement(20, layout, &item, 1);
  }
}

std::string RecordsOf100(int bytes) {
  std::string s;
  for (int written = 0; written < bytes; written += 100) {
    int n = bytes - written >= 100 ? 98 : bytes - written - 2;
    s += std::string(static_cast<size_t>(n), static_cast<char>('a' + (written / 100) % 26)) + "\r\n";
  }
  return s;
}

TEST(DiskRecords, WrittenInWholeLoadsAndTheRestAtTheClose) {
  for (int bytes : {0, 100, 1000, 1500, 3000, 10002}) {
    g_bytes = bytes;
    scenario::Outcome o = scenario::Run([] {
      WriteRecordsOf100();
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.files["out.dat"], RecordsOf100(bytes)) << bytes;
  }
}

// The load is written only when a further byte needs room: with exactly 1024
// bytes placed, the write happens at the close; with 1025, during the write.
TEST(DiskRecords, AFullLoadWaitsForTheNextByte) {
  struct Case {
    int tail;  // characters of the last record, after 1000 bytes of records
    const char* report;
  };
  for (Case c : {Case{22, ": CLOSE(out.dat)"}, Case{23, ": WRITE(out.dat)"}}) {
    static int tail;
    tail = c.tail;
    scenario::Outcome o = scenario::Run([] {
      const plat::Handle out = scenario::NextFileHandles(1)[0];
      g_bytes = 1000;
      WriteRecordsOf100();
      static char last[24];
      std::memset(last, 'z', sizeof last);
      recio::TransferItem item = recio::Chars(last, tail);  // 1024 or 1025 bytes in all
      static const recio::Layout layout = recio::PrepareLayout("(A)");
      plat::seam::FailCall(Call::kWrite, 1, plat::err::kDiskFull, 0, out);
      recio::WriteStatement(20, layout, &item, 1);
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, 22 + std::strlen(c.report)), std::string("\r\nrun-time error F6422") + c.report)
        << c.tail;
    EXPECT_EQ(o.files["out.dat"], "");
  }
}

// A failing load: the loads before it stay in the file, the report names the
// statement, and the failed load is not tried again at the close.
TEST(DiskRecords, FailedLoadKeepsTheLoadsBefore) {
  struct Case {
    uint32_t code;
    const char* report;
  };
  const Case cases[] = {
      {plat::err::kDiskFull, "\r\nrun-time error F6422: WRITE(out.dat)\r\n- "},
      {plat::err::kAccessDenied, "\r\nrun-time error F6421: WRITE(out.dat)\r\n- "},
      {plat::err::kLockViolation, "\r\nrun-time error F6421: WRITE(out.dat)\r\n- "},
      {plat::err::kIoDevice, "\r\nrun-time error F6423: WRITE(out.dat)\r\n- "},
      {plat::err::kBrokenPipe, "\r\nrun-time error F6423: WRITE(out.dat)\r\n- "},
  };
  for (const Case& c : cases) {
    static uint32_t code;
    code = c.code;
    scenario::Outcome o = scenario::Run([] {
      plat::seam::FailCall(Call::kWrite, 2, code, 1, scenario::NextFileHandles(1)[0]);
      g_bytes = 5000;
      WriteRecordsOf100();
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 1) << c.code;
    EXPECT_EQ(o.err.substr(0, std::strlen(c.report)), c.report) << c.code;
    EXPECT_EQ(o.out, "") << c.code;
    EXPECT_EQ(o.files["out.dat"], RecordsOf100(5000).substr(0, 1024)) << c.code;
  }
}

TEST(DiskRecords, ExistingFileIsCutAtTheFirstWriteOnly) {
  const std::string before(3000, 'q');
  g_bytes = 200;
  scenario::Outcome written = scenario::Run([] {
    WriteRecordsOf100();
    recio::StopRun();
  }, {{"out.dat", before}});
  EXPECT_EQ(written.files["out.dat"], RecordsOf100(200));

  scenario::Outcome untouched = scenario::Run([] {
    char fresh[] = "out.dat";
    recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
    recio::StopRun();
  }, {{"out.dat", before}});
  EXPECT_EQ(untouched.files["out.dat"], before);

  scenario::Outcome created = scenario::Run([] {
    char fresh[] = "out.dat";
    recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
    recio::StopRun();
  });
  ASSERT_EQ(created.files.count("out.dat"), 1u);
  EXPECT_EQ(created.files["out.dat"], "");
}

TEST(DiskRecords, FailedCutIsReported) {
  struct Case {
    uint32_t code;
    const char* report;
  };
  const Case cases[] = {
      {plat::err::kAccessDenied, "\r\nrun-time error F6421: WRITE(out.dat)\r\n- "},
      {plat::err::kIoDevice, "\r\nrun-time error F6423: WRITE(out.dat)\r\n- "},
  };
  for (const Case& c : cases) {
    static uint32_t code;
    code = c.code;
    scenario::Outcome o = scenario::Run([] {
      plat::seam::FailCall(Call::kSetLength, 1, code, 0);
      g_bytes = 200;
      WriteRecordsOf100();
      recio::StopRun();
    }, {{"out.dat", std::string(3000, 'q')}});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, std::strlen(c.report)), c.report);
  }
  // A file the connection created is never cut.
  scenario::Outcome created = scenario::Run([] {
    plat::seam::FailCall(Call::kSetLength, 1, plat::err::kIoDevice, 0);
    g_bytes = 200;
    WriteRecordsOf100();
    recio::StopRun();
  });
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.files["out.dat"], RecordsOf100(200));
}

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
  EXPECT_EQ(o.files["out.dat"], std::string(10000, 'r') + "\r\n");
}

}  // namespace
