#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

// A fault handler as the run-time has one: reports and ends the process.
void ReportAndExit(plat::Fault fault) {
  const char* text = fault == plat::Fault::kStackOverflow ? "fault: stack overflow\n" : "fault: divide by zero\n";
  (void)!write(2, text, std::strlen(text));
  _exit(3);
}

void StartWithHandler() {
  plat::InitProcess(0, nullptr);
  plat::SetFaultHandler(ReportAndExit);
}

volatile int zero = 0;
volatile int dividend = 1;  // a constant 1 / x would be folded into a compare

// The real trap: the undefined-behaviour sanitizer would otherwise report the
// division itself instead of letting the processor trap.
__attribute__((no_sanitize_undefined)) int Divide(int a, int b) { return a / b; }
volatile int stopDepth = -1;  // never reached; keeps the recursion from being bounded

// Each frame holds a buffer the compiler must keep, and the result is used
// after the call, so the recursion is neither folded nor turned into a loop.
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stopDepth) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

TEST(ProcessorFaultDeathTest, IntegerDivisionTrapReachesTheHandler) {
  EXPECT_EXIT(
      {
        StartWithHandler();
        volatile int n = Divide(dividend, zero);
        (void)n;
      },
      ExitedWithCode(3), "fault: divide by zero");
}

TEST(ProcessorFaultDeathTest, AnyFloatingPointSignalCountsAsDivision) {
  EXPECT_EXIT(
      {
        StartWithHandler();
        raise(SIGFPE);
      },
      ExitedWithCode(3), "fault: divide by zero");
}

TEST(ProcessorFaultDeathTest, StackOverflowReachesTheHandler) {
  EXPECT_EXIT(
      {
        StartWithHandler();
        Recurse(0);
      },
      ExitedWithCode(3), "fault: stack overflow");
}

// A bad pointer is a bug, not an overflow: it must still crash visibly.
TEST(ProcessorFaultDeathTest, OtherSegmentationFaultsKeepTheDefaultAction) {
  EXPECT_EXIT(
      {
        StartWithHandler();
        volatile uintptr_t bad = 16;
        *reinterpret_cast<volatile int*>(bad) = 1;
      },
      KilledBySignal(SIGSEGV), "");
}

TEST(ProcessorFaultDeathTest, WithoutAHandlerFaultsKeepTheDefaultAction) {
  EXPECT_EXIT(
      {
        plat::InitProcess(0, nullptr);
        plat::SetFaultHandler(nullptr);
        volatile int n = Divide(dividend, zero);
        (void)n;
      },
      KilledBySignal(SIGFPE), "");
  EXPECT_EXIT(
      {
        plat::InitProcess(0, nullptr);
        plat::SetFaultHandler(nullptr);
        Recurse(0);
      },
      KilledBySignal(SIGSEGV), "");
}

// (SIGINT and SIGQUIT are left alone too, but a shell may start the test with
// them ignored, so only SIGTERM shows it reliably.)
TEST(ProcessorFaultDeathTest, TerminationSignalKeepsItsDefaultAction) {
  EXPECT_EXIT(
      {
        StartWithHandler();
        raise(SIGTERM);
      },
      KilledBySignal(SIGTERM), "");
}

}  // namespace
