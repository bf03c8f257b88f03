// StopRun: the stop text and the exit with status 0.
#include "recio/statements/statement.h"

namespace recio {

// The stop: the console output line is ended when it is open, then the stop
// text, then the exit with status 0.
void StopRun() {
  Unit* out = Table().consoleOutput;
  if (out->flags & flag::kLineEndPending) RawWriteStdOutput("\r\n", 2);
  static const char kStopText[] = "Stop - Program terminated.\r\n";
  RawWriteStdOutput(kStopText, sizeof kStopText - 1);
  frame::ExitRun(0);
}

}  // namespace recio
