// Processor faults through the platform interface, run against each backend:
// a handler set by the run-time receives an integer division by zero and a
// stack overflow; without one, or for faults that are bugs, the system ends
// the process as it would end any program (a signal on POSIX, the
// exception's code on Win32).
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include <signal.h>
#endif

namespace {

// A fault handler as the run-time has one: reports and ends the process.
void ReportAndExit(plat::Fault fault) {
  const char* text = fault == plat::Fault::kStackOverflow ? "fault: stack overflow\n" : "fault: divide by zero\n";
  uint32_t written = 0;
  plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kError), text, static_cast<uint32_t>(std::strlen(text)),
                  &written);
  plat::ExitProcess(3);
}

volatile int zero = 0;
volatile int dividend = 1;    // a constant 1 / x would be folded into a compare
volatile int stopDepth = -1;  // never reached; keeps the recursion from being bounded

// The real trap: the undefined-behaviour sanitizer would otherwise report the
// division itself instead of letting the processor trap.
__attribute__((no_sanitize_undefined)) int Divide(int a, int b) { return a / b; }

// Each frame holds a buffer the compiler must keep, and the result is used
// after the call, so the recursion is neither folded nor turned into a loop.
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stopDepth) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

void DivideByZero() { dividend = Divide(dividend, zero); }
void OverflowTheStack() { stopDepth = Recurse(0); }

struct FaultCase {
  const char* name;
  bool handler;                     // the run-time's handler is set
  void (*fault)();                  // what the process does then
  std::function<bool(int)> ended;   // how the process ends: the exit status or the signal
  const char* report;               // what standard error shows (a regular expression)
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const auto kHandlerExit = ::testing::ExitedWithCode(3);

const FaultCase kFaults[] = {
    {"IntegerDivisionReachesTheHandler", true, DivideByZero, kHandlerExit, "fault: divide by zero"},
    {"StackOverflowReachesTheHandler", true, OverflowTheStack, kHandlerExit, "fault: stack overflow"},
#ifdef _WIN32
    // The exception goes on to the system, which ends the process with its code.
    {"DivisionWithoutAHandlerEndsTheProcess", false, DivideByZero,
     ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_INT_DIVIDE_BY_ZERO)), ""},
#else
    {"DivisionWithoutAHandlerEndsTheProcess", false, DivideByZero, ::testing::KilledBySignal(SIGFPE), ""},
    {"StackOverflowWithoutAHandlerEndsTheProcess", false, OverflowTheStack, ::testing::KilledBySignal(SIGSEGV), ""},
    {"AnyFloatingPointSignalCountsAsDivision", true, [] { raise(SIGFPE); }, kHandlerExit, "fault: divide by zero"},
    // A bad pointer is a bug, not an overflow: it must still crash visibly.
    {"OtherSegmentationFaultsKeepTheDefaultAction", true,
     [] {
       volatile uintptr_t bad = 16;
       *reinterpret_cast<volatile int*>(bad) = 1;
     },
     ::testing::KilledBySignal(SIGSEGV), ""},
    // (SIGINT and SIGQUIT are left alone too, but a shell may start the test
    // with them ignored, so only SIGTERM shows it reliably.)
    {"TerminationSignalKeepsItsDefaultAction", true, [] { raise(SIGTERM); }, ::testing::KilledBySignal(SIGTERM), ""},
#endif
};

class ProcessorFaultDeathTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProcessorFaultDeathTest, EndsTheProcessAsExpected) {
  const FaultCase& c = GetParam();
  EXPECT_EXIT(
      {
        plat::InitProcess(0, nullptr);
        plat::SetFaultHandler(c.handler ? ReportAndExit : nullptr);
#ifdef _WIN32
        SetErrorMode(SEM_NOGPFAULTERRORBOX);
#endif
        c.fault();
      },
      c.ended, c.report);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProcessorFaultDeathTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
