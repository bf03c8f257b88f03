// Failed writes, reads and cuts of the two files, injected at every step of a
// copy: each load of the new file, each read of the old file, and the cut of
// an existing new file. After each failure the new file must hold exactly
// what was written before it, the report must name the right statement, and
// the status must say that the run failed.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace faults {
namespace {

using P = Prompt;

// 160 lines of 35 characters: 5760 bytes read as five full reads, one of 640
// and the read that meets the end; 5920 bytes of records written as five
// loads of 1024 during the copy and one of 800 at the close.
std::string UniformOld() {
  std::string s;
  for (int i = 0; i < 160; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "%05d", i);
    s += std::string(head) + "abcdefghij" + "abcdefghij" + "abcdefghij" + "\n";
  }
  return s;
}

// Lines of mixed lengths and line ends, so that records straddle the
// 1024-byte reads: one of 1500 characters spans two of them, a CR LF pair is
// split by a read boundary, and some records are cut or trimmed.
std::string MixedOld() {
  std::string s;
  for (int i = 0; s.size() < 1020; ++i) s += "rec" + std::to_string(i) + std::string(i % 50, 'x') + "   \n";
  s.resize(1023);
  s += "\r\n";  // CR as byte 1024, LF as byte 1025
  s += std::string(1500, 'L') + "\n";
  for (int i = 0; s.size() < 4700; ++i) s += std::string(static_cast<size_t>(i % 97), 'a' + i % 26) + "\r\n";
  s += "\n   \n\tend";  // an empty line, a blank one, and a last line without LF
  return s;
}

const int kLength = 80;

// ---- Every load of the new file fails in turn ---------------------------------

struct WriteCode {
  uint32_t code;
  const char* number;
};
void PrintTo(const WriteCode& c, std::ostream* os) { *os << "code " << c.code << " (" << c.number << ")"; }

const WriteCode kWriteCodes[] = {{112, "F6422"}, {1117, "F6423"}, {5, "F6421"}, {33, "F6421"}};

class EveryLoadFails : public ::testing::TestWithParam<std::tuple<Console, WriteCode>> {};

TEST_P(EveryLoadFails, KeepsTheLoadsBeforeIt) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const bool one = e2e::IsOneConsole(console);
  const Files files = {{"old.txt", UniformOld()}};
  const std::vector<std::string> replies = {"old.txt", "new.txt", std::to_string(kLength)};
  const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
  const std::string expected = CopyOf(UniformOld(), kLength);

  Result clean = RunFixer(SeamDialogue(console, replies, files, ""));
  ASSERT_TRUE(e2e::ExitedWith(clean, 0));
  ASSERT_EQ(clean.files["new.txt"], expected);
  const int h = e2e::FirstFileHandle(clean.trace, "write");
  ASSERT_GT(h, 2);
  const std::vector<e2e::TraceCall> loads = e2e::CallsOn(clean.trace, "write", h);
  ASSERT_EQ(loads.size(), 6u);
  ASSERT_LT(loads.back().asked, 1024) << "the last load is the partial one written at the close";

  for (size_t k = 1; k <= loads.size(); ++k) {
    SCOPED_TRACE("load " + std::to_string(k));
    const bool at_close = k == loads.size();
    Result r = RunFixer(SeamDialogue(console, replies, files, Rule("write", h, k, c.code)));
    ASSERT_TRUE(e2e::ExitedWith(r, 1));
    EXPECT_TRUE(e2e::IsReport(r.err, c.number, at_close ? "CLOSE" : "WRITE", "new.txt"));
    EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(one, prompts, at_close ? End::kStopThenCloseFailure : End::kFailAfterRead)));
    const std::string& got = r.files["new.txt"];
    EXPECT_TRUE(got == expected.substr(0, (k - 1) * 1024))
        << "new file of " << got.size() << " bytes, expected the " << k - 1 << " whole loads before the failure";
    // The failed load is the last write on the file: it is not tried again at exit.
    EXPECT_EQ(CountOn(r, "write", h), k);
  }
}

INSTANTIATE_TEST_SUITE_P(Seam, EveryLoadFails,
                         ::testing::Combine(::testing::Values(Console::kFile, Console::kPty),
                                            ::testing::ValuesIn(kWriteCodes)),
                         [](const auto& info) {
                           return std::string(e2e::ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param).code);
                         });

// ---- Every write to standard output fails in turn ------------------------------

// Only the pieces of console records are judged, and only a lack of space or
// a refused access raises; a failed carriage-control prefix, stop text or line
// end of the stop or the close is ignored, and so is any other error. An
// ignored failure costs exactly the bytes of that one write.
class EveryConsoleWriteFails : public ::testing::TestWithParam<std::tuple<Console, WriteCode>> {};

TEST_P(EveryConsoleWriteFails, OnlyPiecesRaise) {
  const auto& [console, c] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const Files files = {{"old.txt", UniformOld()}};
  const std::vector<std::string> replies = {"old.txt", "new.txt", std::to_string(kLength)};
  const bool raises = c.code == 112 || c.code == 5 || c.code == 33;

  Result clean = RunFixer(SeamDialogue(console, replies, files, ""));
  ASSERT_TRUE(e2e::ExitedWith(clean, 0));
  // A console window shows the bytes only as its screen.
  const std::string clean_out = clean.on_screen ? e2e::ExpectedStdout(true, {P::kOld, P::kNew, P::kLength}, End::kStop)
                                                : clean.out;
  ASSERT_TRUE(e2e::OutputIs(clean, clean_out));
  const std::vector<e2e::TraceCall> writes = e2e::CallsOn(clean.trace, "write", 1);
  ASSERT_GE(writes.size(), 8u);
  size_t offset = 0;
  for (size_t k = 1; k <= writes.size(); ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes.size()));
    const size_t size = static_cast<size_t>(writes[k - 1].asked);
    const std::string bytes = clean_out.substr(offset, size);
    bool piece = false, after_prompt = false;
    for (Prompt p : {P::kOld, P::kNew, P::kLength}) {
      const std::string text = e2e::PromptText(p);
      piece = piece || bytes == text;
      after_prompt = after_prompt || (offset >= text.size() && clean_out.compare(offset - text.size(), text.size(), text) == 0);
    }
    // The screen model finds a read by its prompt and the line end after it:
    // without either, a console window is not compared.
    if (clean.on_screen && ((piece && !raises) || (bytes == "\r\n" && after_prompt))) {
      offset += size;
      continue;
    }
    Result r = RunFixer(SeamDialogue(console, replies, files, Rule("write", 1, k, c.code)));
    if (piece && raises) {
      ASSERT_TRUE(e2e::ExitedWith(r, 1));
      EXPECT_TRUE(e2e::IsReport(r.err, c.number, "WRITE", "CON"));
      EXPECT_TRUE(e2e::OutputIs(r, clean_out.substr(0, offset) + "\r\n"))
          << "the bytes before, then the line end of the close";
    } else {
      ASSERT_TRUE(e2e::ExitedWith(r, 0));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(e2e::OutputIs(r, clean_out.substr(0, offset) + clean_out.substr(offset + size)));
      EXPECT_TRUE(r.files["new.txt"] == clean.files["new.txt"]);
    }
    offset += size;
  }
  EXPECT_EQ(offset, clean_out.size());
}

INSTANTIATE_TEST_SUITE_P(Seam, EveryConsoleWriteFails,
                         ::testing::Combine(::testing::Values(Console::kFile, Console::kPty),
                                            ::testing::ValuesIn(kWriteCodes)),
                         [](const auto& info) {
                           return std::string(e2e::ConsoleName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param).code);
                         });

// ---- Every read of the old file fails in turn ------------------------------------

// A read that fails with an I/O error or a refused access is F6500; a broken
// pipe is the end of the data, which the copy takes as its normal end.
struct ReadCode {
  uint32_t code;
  uint32_t repeat;
  bool ends_as_end_of_file;
};
void PrintTo(const ReadCode& c, std::ostream* os) { *os << "code " << c.code << ", repeat " << c.repeat; }

const ReadCode kReadCodes[] = {{1117, 1, false}, {5, 1, false}, {109, 0, true}};

class EveryReadFails : public ::testing::TestWithParam<std::tuple<const char*, ReadCode>> {};

TEST_P(EveryReadFails, KeepsEveryRecordCompletedBefore) {
  const auto& [which, c] = GetParam();
  const std::string old_bytes = std::string(which) == "Uniform" ? UniformOld() : MixedOld();
  const Files files = {{"old.txt", old_bytes}};
  const std::vector<std::string> replies = {"old.txt", "new.txt", std::to_string(kLength)};
  const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kLength};
  const std::vector<OldRecord> records = SplitRecords(old_bytes);

  Result clean = RunFixer(SeamDialogue(Console::kFile, replies, files, ""));
  ASSERT_TRUE(e2e::ExitedWith(clean, 0));
  ASSERT_EQ(clean.files["new.txt"], CopyOf(old_bytes, kLength));
  const int h = e2e::FirstFileHandle(clean.trace, "read");
  ASSERT_GT(h, 2);
  const size_t reads = CountOn(clean, "read", h);
  ASSERT_EQ(reads, old_bytes.size() / 1024 + 2) << "full reads, the short last one, and the one that meets the end";

  for (size_t k = 1; k <= reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k));
    Result r = RunFixer(SeamDialogue(Console::kFile, replies, files, Rule("read", h, k, c.code, c.repeat)));
    // The records that the reads before the k-th hold in whole.
    const uint64_t had = std::min<uint64_t>((k - 1) * 1024, old_bytes.size());
    std::string expected;
    bool under_way = false;
    for (const OldRecord& rec : records)
      if (rec.end <= had) expected += FixedRecord(rec.data, kLength);
    if (c.ends_as_end_of_file) {
      // A record under way when the data ends is ended there, as by an LF.
      uint64_t begun = 0;
      for (const OldRecord& rec : records)
        if (rec.end <= had) begun = rec.end;
      under_way = begun < had;
      if (under_way) {
        std::string rest = old_bytes.substr(begun, had - begun);
        expected += FixedRecord(rest.substr(0, rest.find_first_of("\r\n")), kLength);
      }
      ASSERT_TRUE(e2e::ExitedWith(r, 0));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(false, prompts, End::kStop)));
    } else {
      ASSERT_TRUE(e2e::ExitedWith(r, 1));
      EXPECT_TRUE(e2e::IsReport(r.err, "F6500", "READ", "old.txt"));
      EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(false, prompts, End::kFailAfterRead)));
    }
    const std::string& got = r.files["new.txt"];
    EXPECT_TRUE(got == expected) << "new file " << e2e::Show(got) << "\nexpected " << e2e::Show(expected);
    // After a failure nothing more is read; after an end of data that ended a
    // record under way, the end of file comes with the next read.
    EXPECT_EQ(CountOn(r, "read", h), k + (under_way ? 1 : 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Seam, EveryReadFails,
                         ::testing::Combine(::testing::Values("Uniform", "Mixed"), ::testing::ValuesIn(kReadCodes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::to_string(std::get<1>(info.param).code);
                         });

// ---- The cut of an existing new file fails --------------------------------------

// The cut comes before the first record is placed: it asks where the file
// pointer is (seek 1) and where the file ends (seek 2), moves to 0 (seek 3)
// and sets the end there, then moves back (seek 4); an empty file needs no
// move and no end set, so its move back is seek 3. A failed cut fails the
// statement, and nothing is written after it; the file keeps its contents
// unless the end was set before the failure. A seek that fails for want of
// space is a lack of space, as a write is; SetEndOfFile never counts as one,
// so a full disk there is an ordinary write failure.
struct CutFault {
  const char* name;
  std::string existing;  // the new file before the run
  const char* call;      // the seam's kind of the failing call
  uint64_t k;            // the failing call of that kind, from 1
  uint32_t code;
  const char* number;  // nullptr: the cut has nothing to do, and the run is normal
  bool cut;            // the file is empty after the run: the end was set before the failure
};
void PrintTo(const CutFault& c, std::ostream* os) { *os << c.name; }

const std::string kPrevious = "PREVIOUS CONTENTS\r\n";

const CutFault kCutFaults[] = {
    {"AccessDenied", kPrevious, "set-length", 1, 5, "F6421", false},
    {"LockViolation", kPrevious, "set-length", 1, 33, "F6421", false},
    {"DiskFull", kPrevious, "set-length", 1, 112, "F6423", false},
    {"DeviceError", kPrevious, "set-length", 1, 1117, "F6423", false},
    {"LongerThanTheCopy", std::string(9000, 'p'), "set-length", 1, 1117, "F6423", false},
    {"EmptyFileNeedsNoCut", "", "set-length", 1, 5, nullptr, false},
    {"PointerDiskFull", kPrevious, "seek", 1, 112, "F6422", false},
    {"EndAccessDenied", kPrevious, "seek", 2, 5, "F6421", false},
    {"MoveToZeroLockViolation", kPrevious, "seek", 3, 33, "F6421", false},
    {"MoveToZeroDeviceError", kPrevious, "seek", 3, 1117, "F6423", false},
    {"MoveBackDiskFull", kPrevious, "seek", 4, 112, "F6422", true},
    {"EmptyFileMoveBackDeviceError", "", "seek", 3, 1117, "F6423", true},
};

class CutFails : public ::testing::TestWithParam<CutFault> {};

TEST_P(CutFails, FailsTheFirstWriteAndWritesNothing) {
  const CutFault& c = GetParam();
  const Files files = {{"old.txt", UniformOld()}, {"new.txt", c.existing}};
  const std::vector<std::string> replies = {"old.txt", "new.txt", "y", std::to_string(kLength)};
  const std::vector<Prompt> prompts = {P::kOld, P::kNew, P::kOverwrite, P::kLength};
  Result r = RunFixer(SeamDialogue(Console::kFile, replies, files, Rule(c.call, -1, c.k, c.code)));
  if (!c.number) {
    ASSERT_TRUE(e2e::ExitedWith(r, 0));
    EXPECT_EQ(r.files["new.txt"], CopyOf(UniformOld(), kLength));
    return;
  }
  ASSERT_TRUE(e2e::ExitedWith(r, 1));
  EXPECT_TRUE(e2e::IsReport(r.err, c.number, "WRITE", "new.txt"));
  EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(false, prompts, End::kFailAfterRead)));
  const std::string expected = c.cut ? "" : c.existing;
  EXPECT_TRUE(r.files["new.txt"] == expected) << "the new file holds " << e2e::Show(r.files["new.txt"]);
  EXPECT_EQ(e2e::FirstFileHandle(r.trace, "write"), -1) << "no load is written after a failed cut";
}

INSTANTIATE_TEST_SUITE_P(Seam, CutFails, ::testing::ValuesIn(kCutFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
