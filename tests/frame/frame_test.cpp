// The run-time frame: the splitting of the command line, and the reports and
// statuses of the ways a run ends before the program proper runs.
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "recio/recio.h"
#include "tests/support/child_run.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
  int count = frame::SplitArguments(line.c_str(), nullptr, nullptr);
  std::vector<char> text(line.size() + 1 + static_cast<size_t>(count));
  std::vector<const char*> args(static_cast<size_t>(count));
  EXPECT_EQ(frame::SplitArguments(line.c_str(), text.data(), args.data()), count);
  return {args.begin(), args.end()};
}

TEST(ArgumentSplitting, Rules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"fixer", {"fixer"}},
      {"", {""}},
      {"fixer a b", {"fixer", "a", "b"}},
      {"fixer  \t a\t\tb  ", {"fixer", "a", "b"}},
      {"C:\\bin\\fixer.exe x", {"C:\\bin\\fixer.exe", "x"}},
      {"\"quoted name\" x", {"\"quoted", "name x"}},
      {"fi\x01xer a", {"fi", "xer", "a"}},
      {"fixer\xe9rest a", {"fixer", "rest", "a"}},
      {"fixer \"a b\" c", {"fixer", "a b", "c"}},
      {"fixer a\"b c\"d", {"fixer", "ab cd"}},
      {"fixer \"\"", {"fixer", ""}},
      {"fixer a\\b c\\\\d", {"fixer", "a\\b", "c\\\\d"}},
      {"fixer a\\\\\"b c\"", {"fixer", "a\\b c"}},
      {"fixer a\\\"b", {"fixer", "a\"b"}},
      {"fixer a\\\\\\\"b", {"fixer", "a\\\"b"}},
      {"fixer \"a\"\"b\" c", {"fixer", "a\"b c"}},
      {"fixer \"a\"\"b c\"", {"fixer", "a\"b", "c"}},
      {"fixer \"a b", {"fixer", "a b"}},
      {"fixer trailing\\", {"fixer", "trailing\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.args) << "[" << c.line << "]";
}

// The platform joins the arguments into one command line; the splitting
// must give them back exactly, whatever they hold.
TEST(ArgumentSplitting, ReversesThePlatformCommandLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the command line of a Windows process is its own, not joined from arguments";
#endif
  const std::vector<std::vector<std::string>> cases = {
      {"fixer"},
      {"fixer", "a", "b"},
      {"fixer", "with blank", "with\ttab"},
      {"fixer", ""},
      {"fixer", "quote\"inside", "\"", "\"\""},
      {"fixer", "back\\slash", "trailing\\", "two\\\\", "before\\\"quote"},
      {"fixer", "C:\\dir with blank\\", "\\\\server\\share"},
      {"fixer", "  lead", "trail  ", "\xe9t\xe9"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    plat::InitProcess(static_cast<int>(args.size()), argv.data());
    EXPECT_EQ(Split(plat::GetCommandLine()), args) << "[" << plat::GetCommandLine() << "]";
  }
}

// Runs the start-up in a child with the k-th allocation failing.
struct Ending {
  int status;
  std::string err;
  std::string out;
};

void Nothing() {}
void StopAtOnce() { recio::StopRun(); }

Ending StartWithFailingAllocation(uint64_t k, void (*units)(), void (*entry)()) {
  child_run::End e = child_run::RunInChild([=] {
    if (k) plat::seam::FailCall(plat::seam::Call::kAlloc, k, plat::err::kNotEnoughMemory, 0);
    frame::StartRun(units, entry);
  });
  return {e.status, e.err, e.out};
}

// Every allocation from the start-up on fails in turn (and every one after
// it): each step that allocates fails with its own report, in step order,
// until there is memory enough and the run ends normally.
TEST(StartupFailures, NoMemoryAtEachStep) {
  const std::string reports[] = {
      "\r\nruntime error R6008\r\n- not enough space for arguments\r\n",
      "\r\nruntime error R6009\r\n- not enough space for environment\r\n",
      "\r\nruntime error R6024\r\n- not enough space for _onexit/atexit table",
  };
  size_t step = 0;
  std::set<size_t> seen;
  uint64_t k = 1;
  for (; k < 40; ++k) {
    Ending e = StartWithFailingAllocation(k, Nothing, Nothing);
    if (e.status == 0) break;
    EXPECT_EQ(e.status, 255) << k;
    EXPECT_EQ(e.out, "") << k;
    while (step < 3 && e.err != reports[step]) ++step;
    ASSERT_LT(step, 3u) << k << ": " << e.err << " (or a report out of step order)";
    seen.insert(step);
  }
  EXPECT_LT(k, 40u) << "no run got memory enough";
  EXPECT_EQ(seen.size(), 3u) << "a step was never reached";
}

// Every allocation of the units at start-up: F6700 with the statement kind
// none, status 1; with memory enough, the stop.
TEST(StartupFailures, NoMemoryForTheUnits) {
  int units = 0;
  for (uint64_t k = 1; k < 60; ++k) {
    Ending e = StartWithFailingAllocation(k, recio::StartUnits, StopAtOnce);
    if (e.status == 255) continue;  // a step before the units
    if (e.status == 0) {
      EXPECT_EQ(e.out, "Stop - Program terminated.\r\n") << k;
      EXPECT_EQ(e.err, "") << k;
      break;
    }
    ++units;
    EXPECT_EQ(e.status, 1) << k;
    EXPECT_EQ(e.err.substr(0, 28), "\r\nrun-time error F6700\r\n- no") << k;
    EXPECT_EQ(e.out, "") << k;
  }
  EXPECT_GT(units, 0) << "no allocation of the units failed";
}

void ReportFault(plat::Fault fault) {
  frame::StartupFailure(fault == plat::Fault::kIntegerDivideByZero ? frame::StartupError::kR6003
                                                                   : frame::StartupError::kR6000);
}

volatile int g_divisor = 0;
volatile int g_depth = -1;  // never reached: the recursion has no bound the compiler can see

int Recurse(int n) {
  volatile char frame[512];
  frame[n % 512] = static_cast<char>(n);
  if (n == g_depth) return frame[0];
  return Recurse(n + 1) + frame[n % 512];
}

void DivideByZero() {
#ifdef _WIN32
  g_divisor = g_divisor / g_divisor;  // the processor's trap: Windows has no SIGFPE to raise
#else
  std::raise(SIGFPE);
#endif
}

void OverflowTheStack() { Recurse(0); }

// The report and the platform's status for each fault: 0xC0000094 for an
// integer division by zero (after the exit handlers), 0xC00000FD for a stack
// overflow; whole on Windows, its low 8 bits on POSIX.
TEST(ProcessorFaults, ReportAndStatus) {
  struct Case {
    void (*fault)();
    uint32_t status;
    const char* err;
  };
  const Case cases[] = {
      {DivideByZero, 0xC0000094u, "\r\nruntime error R6003\r\n- integer divide by 0\r\n"},
      {OverflowTheStack, 0xC00000FDu, "\r\nruntime error R6000\r\n- stack overflow\r\n"},
  };
  for (const Case& c : cases) {
    child_run::End e = child_run::RunInChild([&c] {
      plat::SetFaultHandler(ReportFault);
      c.fault();
    });
#ifdef _WIN32
    EXPECT_EQ(static_cast<uint32_t>(e.status), c.status) << c.err;
#else
    EXPECT_EQ(e.status, static_cast<int>(c.status & 0xFF)) << c.err;
#endif
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(e.out, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  child_run::PrepareProcess();
  plat::InitProcess(argc, argv);
  return RUN_ALL_TESTS();
}
