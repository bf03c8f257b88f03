// The run-time frame: start-up, the failure report, the exit-handler list,
// the exit, and the start-up failure reports.
//
// The frame knows nothing of units. The record layer raises its failures and
// decides, per statement, whether a failure is reported; it keeps the kind of
// the statement under way and the failure name, and hands them to the report,
// which the frame writes before it ends the process.
//
// Map:
//   frame.h               this interface
//   run_state.h/.cpp      exit-in-progress mark
//   split_arguments.cpp   command line -> argument vector
//   start_run.cpp         start-up steps
//   report_run_error.cpp  the failure report and the message texts
//   exit_run.cpp          exit-handler list and the exit
//   raise_room.cpp        the heap set aside for a raise when memory runs out
//   startup_failure.cpp   R-reports and the processor-fault handler
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace frame {

// The kind of a statement, which selects the statement text of a report.
enum class StatementKind : uint8_t { kNone, kClose, kWrite, kInquire, kOpen, kRead };

inline constexpr size_t kFailureNameCapacity = 260;

// The standard handles as start-up found them. The record layer takes them
// into its handle table when it starts and reads them only there.
struct StandardHandle {
  plat::Handle handle;
  bool isChar;  // a character device
  bool isPipe;
};
const StandardHandle& Standard(int which);  // 0, 1 or 2

// The platform's standard error handle, which every report goes to; asked of
// the platform at each report, since a processor fault can be reported before
// start-up has recorded the standard handles.
inline plat::Handle StdError() { return plat::GetStdHandle(plat::StdHandle::kError); }

// The command-line arguments as start-up split them; argument 0 is the
// program's own name.
int ArgumentCount();
const char* Argument(int index);

// Splits a command line by the run-time's rules into `out` (strings written
// one after another into `text`, which must hold strlen(line) + 1 bytes).
// Returns the number of arguments; `out` may be null to count only.
int SplitArguments(const char* line, char* text, const char** out);

// The message text of a printed failure number.
const char* MessageText(int number);

// Writes the failure report of `number` to standard error, for a statement
// of `kind` and, for every kind but none, the failure name (at most
// kFailureNameCapacity characters of it). Results of the write are ignored.
void ReportRunError(int number, StatementKind kind, const char* failureName, size_t failureNameLength);

// Exit handlers run at exit, the last registered first. False when the list
// is full.
bool RegisterExitHandler(void (*handler)());

// Room for a raise. Raising a failure takes a little memory of the
// language's run-time, which has none left once the heap is out. Start-up
// sets a block of the heap aside (false: it could not be had); the record
// layer's raise calls MakeRoomForRaise first, which gives the block back to
// the heap when the heap could not otherwise give what a raise takes, so
// that the raise and the report after it never lack memory.
bool SetAsideRaiseRoom();
void MakeRoomForRaise();

// Runs the exit handlers and ends the process with `status`. A failure
// reported while the handlers run makes the status 1: the run did not end
// well, whatever it was ending with.
[[noreturn]] void ExitRun(int status);

// The start-up failures; each writes its R-report to standard error and ends
// the process at once.
enum class StartupError { kR6000 = 6000, kR6003 = 6003, kR6008 = 6008, kR6009 = 6009,
                          kR6022 = 6022, kR6023 = 6023, kR6024 = 6024 };
[[noreturn]] void StartupFailure(StartupError error);

// Start-up: standard handles, arguments, environment copy, exit-handler list
// and the room for a raise, then `startUnits`, then `entry`, which never
// returns.
[[noreturn]] void StartRun(void (*startUnits)(), void (*entry)());

}  // namespace frame
