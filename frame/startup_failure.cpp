/*
 * Ends the process over a fatal error: StartupFailure looks the error up in kReports, writes its
 * text to standard error and exits with its status, and ReportProcessorFault sends processor
 * faults down the same path.
 */
#include <cstring>

#include "frame/frame.h"

namespace frame {

namespace {

struct StartupReport {
  StartupError error;
  const char* text;
  uint32_t status;
  // True passes the status to ExitRun first, as only the R6003 row does.
  bool runsExitHandlers;
};

constexpr StartupReport kReports[] = {
    {StartupError::kR6008, "R6008\r\n- not enough space for arguments\r\n", 255, false},
    {StartupError::kR6009, "R6009\r\n- not enough space for environment\r\n", 255, false},
    {StartupError::kR6024, "R6024\r\n- not enough space for _onexit/atexit table", 255, false},
    {StartupError::kR6000, "R6000\r\n- stack overflow\r\n", 0xC00000FDu, false},
    {StartupError::kR6003, "R6003\r\n- integer divide by 0\r\n", 0xC0000094u, true},
    {StartupError::kR6022, "R6022\r\n- non-continuable exception\r\n", 0xC0000025u, false},
    {StartupError::kR6023, "R6023\r\n- invalid exception disposition\r\n", 0xC0000026u, false},
};

void WriteRaw(const char* text) {
  uint32_t written;
  // A failed write is ignored, so the process still ends with the row's status.
  plat::WriteFile(StdError(), text, static_cast<uint32_t>(std::strlen(text)), &written);
}

}  // namespace

void StartupFailure(StartupError error) {
  for (const StartupReport& r : kReports) {
    if (r.error != error) continue;
    WriteRaw("\r\nruntime error ");
    WriteRaw(r.text);
    if (r.runsExitHandlers) ExitRun(static_cast<int>(r.status));
    plat::ExitProcess(r.status);
  }
  // Reached only when no row matches: no text is written and the status is 255.
  plat::ExitProcess(255);
}

}  // namespace frame

namespace frame {

// Processor faults that reach the frame end in their start-up reports.
void ReportProcessorFault(plat::Fault fault) {
  // Any fault but the integer division is reported as a stack overflow.
  StartupFailure(fault == plat::Fault::kIntegerDivideByZero ? StartupError::kR6003
                                                            : StartupError::kR6000);
}

}  // namespace frame
