/*
 * Covers the process side of the POSIX backend: the current directory shown in Win32 form, drives,
 * program name, exit code, environment table and command line. InitProcess comes first where the
 * table or the command line is tested: it takes in the environment and the arguments, and the
 * later calls answer from what it took. The command-line tests work as a round trip, in which the
 * backend joins arguments into one line and Split, a separate statement of the rules, must recover
 * them. The directory and environment tests change state of the whole process, so their fixtures
 * restore it.
 */
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// ---- Current directory, drives, module --------------------------------------

class CurrentDirectoryTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // Remembered because chdir acts on the whole process and would carry over into later tests.
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
  }
  void TearDown() override {
    // Leaves the scratch directory before the base class tears down.
    EXPECT_EQ(chdir(saved_), 0);
    ScratchDirTest::TearDown();
  }
  std::string Shown() {
    // PATH_MAX already counts the NUL; the extra bytes make room for "C:".
    char out[PATH_MAX + 3];
    uint32_t n = plat::GetCurrentDirectory(out, sizeof out);
    EXPECT_EQ(n, std::strlen(out));
    return n ? std::string(out, n) : std::string();
  }
  char saved_[PATH_MAX];
};

TEST_F(CurrentDirectoryTest, ShownAsDriveCWithBackslashes) {
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(Shown(), "C:\\");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(chdir(Path("sub").c_str()), 0);
  // getcwd returns a path with links resolved, so this comparison holds only if the scratch path
  // contains none.
  std::string expected = "C:" + Path("sub");
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(Shown(), expected);
}

TEST_F(CurrentDirectoryTest, TooSmallABufferGivesZero) {
  ASSERT_EQ(chdir("/tmp"), 0);
  char out[8];
  EXPECT_EQ(plat::GetCurrentDirectory(out, 7), 6u);  // "C:\tmp" and its NUL
  EXPECT_STREQ(out, "C:\\tmp");
  EXPECT_EQ(plat::GetCurrentDirectory(out, 6), 0u);
  EXPECT_EQ(plat::LastError(), plat::err::kInsufficientBuffer);
}

// Bit 0 stands for drive A, so bit 2 is C.
TEST(Drives, OnlyDriveCExists) { EXPECT_EQ(plat::GetLogicalDrives(), 1u << 2); }

TEST(ModuleFileName, IsTheRunningProgram) {
  char out[PATH_MAX];
  uint32_t n = plat::GetModuleFileName(out, sizeof out);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(out[0], '/');
  // Tied to the name of the test binary: renaming that program breaks this check.
  EXPECT_TRUE(std::string(out, n).ends_with("/platform_tests")) << out;
  EXPECT_EQ(plat::GetModuleFileName(out, n), 0u);  // no room for the NUL
  EXPECT_EQ(plat::LastError(), plat::err::kInsufficientBuffer);
}

TEST(ExitProcess, ExitsWithTheLowEightBits) {
  // EXPECT_EXIT runs the call in a child process, so the test itself goes on. A POSIX exit status
  // keeps 8 bits: 0x1234 leaves 0x34, and 256 leaves 0.
  EXPECT_EXIT(plat::ExitProcess(0x1234), ::testing::ExitedWithCode(0x34), "");
  EXPECT_EXIT(plat::ExitProcess(256), ::testing::ExitedWithCode(0), "");
}

// ---- Environment table ---------------------------------------------------------

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before InitProcess, which fills the table from the process environment. Running it
    // for each test also drops the table changes of the test before.
    ASSERT_EQ(setenv("PLAT_TEST_Mixed", "from the process", 1), 0);
    unsetenv("PLAT_TEST_NEW");
    plat::InitProcess(0, nullptr);
  }
  void TearDown() override { unsetenv("PLAT_TEST_Mixed"); }
  // A returned length of 0 reads as "<absent>", so this cannot tell a missing variable from an
  // empty one; Block() can.
  static std::string Get(const char* name) {
    char out[PATH_MAX + 3];
    uint32_t n = plat::GetEnvironmentVariable(name, out, sizeof out);
    return n ? std::string(out, n) : "<absent>";
  }
  static std::vector<std::string> Block() {
    std::vector<std::string> strings;
    // The strings lie one after another, each with its NUL, and an empty string ends the block:
    // "A=1", "B=2", "". Stepping by length + 1 lands on the next one.
    for (const char* p = plat::GetEnvironmentStrings(); *p; p += std::strlen(p) + 1) strings.emplace_back(p);
    return strings;
  }
};

TEST_F(EnvironmentTest, HoldsTheProcessEnvironmentAndTheDirectoryOfDriveC) {
  char cwd[PATH_MAX + 3];
  ASSERT_GT(plat::GetCurrentDirectory(cwd, sizeof cwd), 0u);
  EXPECT_EQ(Get("=C:"), cwd);
  EXPECT_EQ(Get("=c:"), cwd);
  EXPECT_EQ(Get("PLAT_TEST_Mixed"), "from the process");
  EXPECT_EQ(Get("plat_test_mixed"), "from the process");
  EXPECT_EQ(Get("PLAT_TEST_MIXED"), "from the process");
  // One letter short of a real name: a prefix must not match.
  EXPECT_EQ(Get("PLAT_TEST_MIXE"), "<absent>");
  EXPECT_EQ(plat::LastError(), plat::err::kEnvVarNotFound);
  EXPECT_EQ(Get("PATH"), getenv("PATH") ? getenv("PATH") : "<absent>");

  const std::vector<std::string> block = Block();
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block.front(), std::string("=C:=") + cwd);
  size_t processCount = 0;
  for (char** p = environ; *p; ++p) ++processCount;
  // The one extra entry is the directory of drive C, which the process environment does not hold.
  EXPECT_EQ(block.size(), processCount + 1);
}

TEST_F(EnvironmentTest, SetReplacesAddsAndDeletesInTheTableOnly) {
  ASSERT_TRUE(plat::SetEnvironmentVariable("plat_test_mixed", "changed"));
  EXPECT_EQ(Get("PLAT_TEST_MIXED"), "changed");
  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_NEW", "v=with=equals"));
  EXPECT_EQ(Get("plat_test_new"), "v=with=equals");
  // A leading '=' is allowed in a name, as the per-drive directories need it; one further on is
  // refused, as "A=B" shows below.
  ASSERT_TRUE(plat::SetEnvironmentVariable("=D:", "D:\\x"));
  EXPECT_EQ(Get("=d:"), "D:\\x");
  // The process environment is left alone.
  EXPECT_STREQ(getenv("PLAT_TEST_Mixed"), "from the process");
  EXPECT_EQ(getenv("PLAT_TEST_NEW"), nullptr);

  int mixedEntries = 0;
  bool newSeen = false;
  for (const std::string& s : Block()) {
    // 16 is the length of "PLAT_TEST_MIXED=". Case is ignored, so the check does not depend on
    // which spelling a replacement keeps.
    if (strncasecmp(s.c_str(), "PLAT_TEST_MIXED=", 16) == 0) ++mixedEntries;
    if (s == "PLAT_TEST_NEW=v=with=equals") newSeen = true;
  }
  EXPECT_EQ(mixedEntries, 1) << "a replaced variable appears once";
  EXPECT_TRUE(newSeen);

  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_NEW", ""));
  EXPECT_EQ(Get("PLAT_TEST_NEW"), "<absent>");  // an empty value reads as length 0
  bool emptySeen = false;
  for (const std::string& s : Block()) emptySeen |= s == "PLAT_TEST_NEW=";
  EXPECT_TRUE(emptySeen) << "an empty value keeps the variable";

  // A null value deletes, unlike the empty one above, and the name matches in another letter case.
  ASSERT_TRUE(plat::SetEnvironmentVariable("Plat_Test_New", nullptr));
  for (const std::string& s : Block()) EXPECT_NE(s.rfind("PLAT_TEST_NEW", 0), 0u) << s;
  EXPECT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_NEW", nullptr)) << "deleting an absent variable";
}

TEST_F(EnvironmentTest, RefusesBadNamesAndSmallBuffers) {
  EXPECT_FALSE(plat::SetEnvironmentVariable("", "x"));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidParameter);
  EXPECT_FALSE(plat::SetEnvironmentVariable("A=B", "x"));
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidParameter);
  EXPECT_FALSE(plat::SetEnvironmentVariable(nullptr, "x"));

  ASSERT_TRUE(plat::SetEnvironmentVariable("PLAT_TEST_NEW", "12345"));
  char out[8];
  // Five characters and the NUL just fit in 6 bytes; the returned length leaves out the NUL.
  EXPECT_EQ(plat::GetEnvironmentVariable("PLAT_TEST_NEW", out, 6), 5u);
  EXPECT_STREQ(out, "12345");
  EXPECT_EQ(plat::GetEnvironmentVariable("PLAT_TEST_NEW", out, 5), 0u);
  EXPECT_EQ(plat::LastError(), plat::err::kInsufficientBuffer);
}

// ---- Command line ------------------------------------------------------------------

// The run-time's splitting rules, restated from their description: the first
// argument runs up to the first byte outside 0x21..0x7F (dropped) with no
// meaning for quotes; the others are separated by blanks and tabs, an unescaped
// quote toggles quoting, 2k backslashes before a quote give k and the quote
// toggles, 2k+1 give k and a literal quote, other backslashes are literal, and
// inside quotes "" gives one quote and ends the quoting.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  std::string first;
  while (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x21 &&
         static_cast<unsigned char>(line[i]) <= 0x7F)
    first += line[i++];
  args.push_back(first);
  // Drops the byte that ended the program name, whatever it is.
  if (i < line.size()) ++i;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted first, because their meaning depends on whether a quote follows
      // the run.
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // For three backslashes and a quote, 3 / 2 gives one backslash, and the odd one left over
        // makes the quote literal.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          quoted = false;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
        // Outside quotes a blank is not taken here, so the inner loop sees it and ends the
        // argument.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // Pushed even when empty, which is how "" on the line becomes an empty argument.
    args.push_back(arg);
  }
  return args;
}

// Takes the arguments by value, since argv needs pointers to writable characters. The line is
// copied into the returned string while they still exist.
std::string CommandLineFor(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  plat::InitProcess(static_cast<int>(args.size()), argv.data());
  return plat::GetCommandLine();
}

TEST(CommandLine, SplitsBackIntoTheArguments) {
  const std::vector<std::string> tricky = {
      "plain",         "",           "two words",     "tab\there",       "say \"hi\"",
      "\"",            "\"\"",       "\\",            "trailing\\",      "trailing\\\\",
      "a\\\"b",        "a\\\\\"b",   "back\\slash",   "C:\\dir\\",       "C:\\my dir\\",
      "\\\\\\",        "end quote\"", " lead",        "x\"\"y",          "*?<>|&",
  };
  std::vector<std::string> args = {"/usr/bin/fixer"};
  args.insert(args.end(), tricky.begin(), tricky.end());
  const std::string line = CommandLineFor(args);
  EXPECT_EQ(Split(line), args) << line;
  for (const std::string& arg : tricky) {  // each alone as well, so no neighbour hides a fault
    const std::string single = CommandLineFor({"fixer", arg});
    EXPECT_EQ(Split(single), (std::vector<std::string>{"fixer", arg})) << single;
  }
}

TEST(CommandLine, ArgumentsWithoutSpecialBytesAreWrittenAsTheyAre) {
  EXPECT_EQ(CommandLineFor({"fixer", "a", "b\\c", "C:\\x\\"}), "fixer a b\\c C:\\x\\");
  EXPECT_EQ(CommandLineFor({"fixer", ""}), "fixer \"\"");
  // The blank forces quotes, and the final backslash is doubled because the closing quote now
  // follows it. "C:\x\" above needs no quotes and stays as it is.
  EXPECT_EQ(CommandLineFor({"fixer", "a b\\"}), "fixer \"a b\\\\\"");
}

TEST(CommandLine, ProgramNameIsCutAtTheFirstByteTheSplitterStopsAt) {
  struct Case {
    std::string argv0;
    std::string shown;
  };
  // Quotes mean nothing in the program name, so a blank cuts it even in a path. "caf" ends before
  // 0xC3, which is above 0x7F. When nothing is left, "fixer" stands in, so that the first argument
  // does not slide into its place.
  const Case cases[] = {
      {"./fixer", "./fixer"},
      {"/opt/my dir/fixer", "/opt/my"},
      {"\"quoted\"", "\"quoted\""},
      {"caf\xc3\xa9", "caf"},
      {"", "fixer"},
      {" leading", "fixer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineFor({c.argv0, "arg"}), c.shown + " arg") << c.argv0;
    EXPECT_EQ(Split(CommandLineFor({c.argv0, "arg"}))[0], c.shown);
  }
  // With no arguments, argv[0] is the null that ends the array.
  EXPECT_EQ(CommandLineFor({}), "fixer");
}

}  // namespace
