// The open attempts of a connection fail in turn. A connection without an
// action tries read-write, then read, then write; the first attempt that
// succeeds gives the file its action, and when all three fail the class of
// the third attempt's error gives the failure number.
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace faults {
namespace {

using P = Prompt;

// 4500 bytes of records: loads are written during the copy, not only at exit.
std::string OldBytes() {
  std::string s;
  for (int i = 0; i < 45; ++i) s += std::string(97, static_cast<char>('a' + i % 26)) + "\r\n";
  return s;
}

const std::vector<std::string> kReplies = {"old.txt", "new.txt", "100"};
const std::vector<Prompt> kPrompts = {P::kOld, P::kNew, P::kLength};

// The old file's connection makes open call 1 (and 2 and 3 when they fail);
// the new file's first attempt is the call after the old file's last.
std::string Attempts(uint64_t first, uint32_t code, uint32_t count) { return Rule("open", -1, first, code, count); }

// ---- All three attempts fail: the class of the error decides -------------------

struct OpenClass {
  uint32_t code;
  const char* number;
};
void PrintTo(const OpenClass& c, std::ostream* os) { *os << "code " << c.code << " (" << c.number << ")"; }

const OpenClass kClasses[] = {
    {2, "F6416"},  {3, "F6416"},   {5, "F6414"},   {32, "F6414"},  {33, "F6414"}, {80, "F6415"},
    {183, "F6415"}, {4, "F6417"},  {8, "F6419"},   {112, "F6419"}, {87, "F6412"}, {123, "F6412"},
};

class EveryAttemptFails : public ::testing::TestWithParam<OpenClass> {};

TEST_P(EveryAttemptFails, OldFile) {
  const OpenClass& c = GetParam();
  Result r = RunFixer(SeamDialogue(Console::kFile, kReplies, {{"old.txt", OldBytes()}}, Attempts(1, c.code, 3)));
  ASSERT_TRUE(e2e::ExitedWith(r, 1));
  EXPECT_TRUE(e2e::IsReport(r.err, c.number, "OPEN", "old.txt"));
  EXPECT_EQ(e2e::Show(r.out), e2e::Show(e2e::ExpectedStdout(false, {P::kOld}, End::kFailAfterRead)));
  EXPECT_EQ(r.files, (Files{{"old.txt", OldBytes()}}));
  EXPECT_EQ(e2e::FirstFileHandle(r.trace, "read"), -1);
}

TEST_P(EveryAttemptFails, NewFile) {
  const OpenClass& c = GetParam();
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing new file" : "missing new file");
    Files files = {{"old.txt", OldBytes()}};
    std::vector<std::string> replies = kReplies;
    std::vector<Prompt> prompts = kPrompts;
    if (exists) {
      files["new.txt"] = "keep me\r\n";
      replies.insert(replies.begin() + 2, "y");
      prompts.insert(prompts.begin() + 2, P::kOverwrite);
    }
    Result r = RunFixer(SeamDialogue(Console::kFile, replies, files, Attempts(2, c.code, 3)));
    ASSERT_TRUE(e2e::ExitedWith(r, 1));
    EXPECT_TRUE(e2e::IsReport(r.err, c.number, "OPEN", "new.txt"));
    EXPECT_EQ(e2e::Show(r.out), e2e::Show(e2e::ExpectedStdout(false, prompts, End::kFailAfterRead)));
    EXPECT_EQ(r.files, files) << "nothing created, nothing changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Seam, EveryAttemptFails, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// The third attempt's class decides, not the first's.
TEST(MixedAttemptErrors, TheLastAttemptDecides) {
  struct Case {
    std::string faults;
    const char* number;
  };
  const Case cases[] = {
      {"open:1:2,open:2:5,open:3:80", "F6415"},
      {"open:1:80,open:2:2,open:3:5", "F6414"},
      {"open:1:5,open:2:80,open:3:2", "F6416"},
      {"open:1:2,open:2:2,open:3:8", "F6419"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    Result r = RunFixer(SeamDialogue(Console::kFile, kReplies, {{"old.txt", OldBytes()}}, c.faults));
    ASSERT_TRUE(e2e::ExitedWith(r, 1));
    EXPECT_TRUE(e2e::IsReport(r.err, c.number, "OPEN", "old.txt"));
  }
}

// ---- Earlier attempts fail: the file is connected with a narrower action --------

struct Fallback {
  const char* name;
  std::string faults;
  bool new_exists;
  int status;
  const char* number;  // nullptr: no report
  const char* statement;
  const char* reported;
  // The new file after the run: the whole copy, empty, or unchanged.
  enum { kCopy, kEmpty, kUnchanged } new_file;
};
void PrintTo(const Fallback& c, std::ostream* os) { *os << c.name; }

const Fallback kFallbacks[] = {
    // Read-write refused: the old file is read with action READ, as normal.
    {"OldReadOnly", Attempts(1, 5, 1), false, 0, nullptr, "", "", Fallback::kCopy},
    {"OldReadOnlyOtherClass", Attempts(1, 2, 1), false, 0, nullptr, "", "", Fallback::kCopy},
    // Only the write attempt succeeds: the first read of the old file is refused.
    {"OldWriteOnly", Attempts(1, 5, 2), false, 1, "F6500", "READ", "old.txt", Fallback::kEmpty},
    // The new file connected for reading only: the connection creates it, and
    // its first load is refused.
    {"NewReadOnlyCreated", Attempts(2, 5, 1), false, 1, "F6421", "WRITE", "new.txt", Fallback::kEmpty},
    // An existing new file connected for reading only: the cut is refused
    // (Wine refuses it with 87, Windows with 5).
    {"NewReadOnlyExisting", Attempts(2, 5, 1), true, 1, e2e::TheTarget().windows ? "F6423" : "F6421", "WRITE",
     "new.txt", Fallback::kUnchanged},
    // The new file connected for writing only: the copy works.
    {"NewWriteOnlyCreated", Attempts(2, 5, 2), false, 0, nullptr, "", "", Fallback::kCopy},
    {"NewWriteOnlyExisting", Attempts(2, 32, 2), true, 0, nullptr, "", "", Fallback::kCopy},
};

class FallbackTest : public ::testing::TestWithParam<Fallback> {};

TEST_P(FallbackTest, ConnectsWithTheActionThatSucceeded) {
  const Fallback& c = GetParam();
  Files files = {{"old.txt", OldBytes()}};
  std::vector<std::string> replies = kReplies;
  std::vector<Prompt> prompts = kPrompts;
  const std::string before = "previous contents of the new file\r\n";
  if (c.new_exists) {
    files["new.txt"] = before;
    replies.insert(replies.begin() + 2, "y");
    prompts.insert(prompts.begin() + 2, P::kOverwrite);
  }
  Result r = RunFixer(SeamDialogue(Console::kFile, replies, files, c.faults));
  ASSERT_TRUE(e2e::ExitedWith(r, c.status));
  if (c.number) {
    EXPECT_TRUE(e2e::IsReport(r.err, c.number, c.statement, c.reported));
    EXPECT_EQ(e2e::Show(r.out), e2e::Show(e2e::ExpectedStdout(false, prompts, End::kFailAfterRead)));
  } else {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::Show(r.out), e2e::Show(e2e::ExpectedStdout(false, prompts, End::kStop)));
  }
  ASSERT_EQ(r.files.count("new.txt"), 1u);
  const std::string expected = c.new_file == Fallback::kCopy    ? CopyOf(OldBytes(), 100)
                               : c.new_file == Fallback::kEmpty ? std::string()
                                                                : before;
  EXPECT_TRUE(r.files["new.txt"] == expected) << "new file " << e2e::Show(r.files["new.txt"]);
  EXPECT_EQ(r.files["old.txt"], OldBytes());
}

INSTANTIATE_TEST_SUITE_P(Seam, FallbackTest, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The identity of a file cannot be had ----------------------------------------

// Every identity asked fails. The name test then knows only full paths, so a
// hard link to the old file passes it; an existing file that the new file's
// connection opens cannot be told from the old one, and the connection fails
// with the class of the error, as an open with that error would, before
// anything is cut. A file the connection created is no other unit's file.
struct IdentityFault {
  const char* name;
  bool link;        // new.txt is a hard link to old.txt
  bool new_exists;  // new.txt is a file of its own
  uint32_t code;
  const char* number;  // nullptr: the run copies as usual
};
void PrintTo(const IdentityFault& c, std::ostream* os) { *os << c.name; }

const IdentityFault kIdentityFaults[] = {
    {"LinkToTheOldFile", true, false, 1117, "F6412"},
    {"LinkToTheOldFileNoMemory", true, false, 8, "F6419"},
    {"ExistingFile", false, true, 1117, "F6412"},
    {"CreatedFile", false, false, 1117, nullptr},
};

class IdentityFails : public ::testing::TestWithParam<IdentityFault> {};

TEST_P(IdentityFails, NoFileThatMayBeTheOldOneIsWritten) {
  const IdentityFault& c = GetParam();
  Files files = {{"old.txt", OldBytes()}};
  std::vector<std::string> replies = kReplies;
  std::vector<Prompt> prompts = kPrompts;
  if (c.new_exists) files["new.txt"] = "keep me\r\n";
  if (c.link || c.new_exists) {
    replies.insert(replies.begin() + 2, "y");
    prompts.insert(prompts.begin() + 2, P::kOverwrite);
  }
  Options o = SeamDialogue(Console::kFile, replies, files, Rule("identity", -1, 1, c.code, 0));
  if (c.link)
    o.setup = [](const std::string& dir) { ASSERT_EQ(link((dir + "/old.txt").c_str(), (dir + "/new.txt").c_str()), 0); };
  Result r = RunFixer(o);
  if (!c.number) {
    ASSERT_TRUE(e2e::ExitedWith(r, 0));
    EXPECT_EQ(r.files, (Files{{"old.txt", OldBytes()}, {"new.txt", CopyOf(OldBytes(), 100)}}));
    return;
  }
  ASSERT_TRUE(e2e::ExitedWith(r, 1));
  EXPECT_TRUE(e2e::IsReport(r.err, c.number, "OPEN", "new.txt"));
  EXPECT_TRUE(e2e::OutputIs(r, e2e::ExpectedStdout(false, prompts, End::kFailAfterRead)));
  if (c.link) files["new.txt"] = OldBytes();
  EXPECT_EQ(r.files, files) << "nothing cut, nothing written";
}

INSTANTIATE_TEST_SUITE_P(Seam, IdentityFails, ::testing::ValuesIn(kIdentityFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
