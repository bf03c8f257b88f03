// Runs the fixer as a child process in a fresh directory and captures what
// it leaves behind: standard output, standard error, the exit status and the
// files of the directory. The console can be a regular file, a pipe or a
// pseudo-terminal, so that both console layouts of the program (one shared
// console, or separate input and output) can be driven.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// Where the child's standard input and output come from.
enum class Console {
  kFile,          // stdin: a regular file holding the input bytes; stdout: a pipe
  kPipe,          // stdin: a pipe fed with the input bytes, then closed; stdout: a pipe
  kPty,           // stdin and stdout: the same pseudo-terminal slave
  kPtyInPipeOut,  // stdin: a pseudo-terminal slave; stdout: a pipe
  kPipeInPtyOut,  // stdin: a pipe; stdout: a pseudo-terminal slave
};

// True when the program sees one console (both standard handles terminals).
bool IsOneConsole(Console console);
const char* ConsoleName(Console console);
// A console in a test's failure message: its name.
void PrintTo(Console console, std::ostream* os);

struct TraceCall {
  std::string op;  // "read" or "write"
  int handle = -1;
  int64_t asked = 0;
  int64_t result = 0;  // bytes got or written; -1 for a failed call
};

// ---- The program under test ---------------------------------------------------

// The shipped program and the seam build of this tree, unless the environment
// names others: FIXER_E2E_PROGRAM and FIXER_E2E_SEAM_PROGRAM the programs, and
// FIXER_E2E_LAUNCHER a command that starts them (its words, separated by
// blanks, come before the program's name). A program whose name ends in
// ".exe" is the Windows build, which runs under Wine:
//   FIXER_E2E_LAUNCHER=wine FIXER_E2E_PROGRAM=build-win32/fixer.exe
struct Target {
  std::vector<std::string> launcher;
  std::string program;       // absolute
  std::string seam_program;  // absolute
  bool windows = false;
};
const Target& TheTarget();
// The Windows build started through Wine, whose answers differ from the
// Windows documentation in a few places that the tests name.
bool UnderWineTarget();

// Whether runs on this console apply to the program under test. The terminal
// arrangements need the program's console to be a terminal: the POSIX build
// reads the pseudo-terminal itself, while a Windows program needs a real Win32
// console, which a pseudo-terminal under Wine is not. It gets one from the
// console driver (FIXER_E2E_CONSOLE_DRIVER names it, and Wine needs a
// display): a console window of its own, whose input the driver types and
// whose screen it reads back.
bool Applies(Console console);

// Whether a run on `console` is a Windows program on a console window: the
// terminal's side of the run is then a screen, not a byte stream.
bool OnConsoleWindow(Console console);

// Skips the rest of a test whose runs need `console`.
#define E2E_SKIP_UNLESS_APPLIES(console)                                                          \
  if (!::e2e::Applies(console))                                                                   \
  GTEST_SKIP() << ::e2e::ConsoleName(console) << " needs a terminal console: a pseudo-terminal, " \
                  "or for the Windows build the console driver on a display"

// Whether `input` can be typed on `console`: a console window has no key
// that gives NUL, and Ctrl-D ends the input of a POSIX terminal only.
bool Typeable(Console console, const std::string& input);
#define E2E_SKIP_UNLESS_TYPEABLE(console, input) \
  if (!::e2e::Typeable((console), (input)))      \
  GTEST_SKIP() << "not on a console window: no key gives NUL, and Ctrl-D is a POSIX terminal's end of input"

// Skips the rest of a test that a console window cannot take, saying why.
#define E2E_SKIP_ON_CONSOLE_WINDOW(console, why) \
  if (::e2e::OnConsoleWindow(console)) GTEST_SKIP() << "not on a console window: " << (why)

// Skips a test that only the POSIX build can take, saying why.
#define E2E_POSIX_ONLY(why) \
  if (::e2e::TheTarget().windows) GTEST_SKIP() << "POSIX build only: " << (why)

// Whether these tests run in the sanitizer build, whose own memory and stack
// needs make the limit tests meaningless.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Options {
  // Empty: the program under test (TheTarget), or its seam build when
  // tracing or asked for. Otherwise this program, started without the launcher.
  std::string binary;
  bool seam = false;
  // Runs the seam build with FIXER_TRACE naming a file beside the run
  // directory, and returns the platform calls it logged in Result::trace.
  bool trace = false;
  Console console = Console::kPipe;
  // kFile / kPipe / kPipeInPtyOut: the bytes of standard input.
  // kPty / kPtyInPipeOut: the bytes typed at the terminal (lines ending in
  // LF; the terminal is canonical, so each read gets one line; "\x04" at the
  // start of a line is the end of input).
  // "{dir}" is replaced by the run directory, "{cdir}" by its name as the
  // program shows it (C:\tmp\..., Z:\tmp\... under Wine), and "{drv}" by
  // the letter of that drive in lower case.
  std::string input;
  // kPipe / kPipeInPtyOut: offsets into `input` at which its writer pauses:
  // the bytes after such an offset are written only once the child has read
  // every byte before it (the pipe is empty), so that a read of the child
  // ends there whatever the timing.
  std::vector<size_t> pauses;
  // Console window runs (OnConsoleWindow) only: steps of the console driver
  // after the typed lines ("break", "size N {cdir}\\new.txt", "pipe NAME
  // {cdir}\\file"; see tests/windows/console_driver.cpp). The input's lines are
  // typed one a read; 0x1A is Ctrl-Z, 0x03 Ctrl-C.
  std::vector<std::string> console_steps;
  // Console window runs only: the lines are UTF-8 text whose characters are
  // typed as Unicode keys, into a console with this input and output code
  // page (0: the console's own).
  bool type_unicode = false;
  unsigned console_code_page = 0;
  // Console window runs only: standard input a pipe (kPipeInPtyOut) in
  // no-wait mode; standard output a pipe (kPtyInPipeOut) whose end is opened
  // for overlapped I/O.
  bool stdin_no_wait = false;
  bool stdout_overlapped = false;
  // Console window runs only: the file (relative name) that the program gets
  // as its standard output through a parent's table of handles in its
  // start-up information, marked as a device or not, while the handle it is
  // given as standard output is the console.
  std::string table_out;
  bool table_out_device = false;
  // "short", "long" or "wide": the table is made wrong in that way (see the
  // console driver), as a broken parent or one of the other width makes it.
  std::string table_out_shape;
  // Console window runs only: standard error is the console too (else a
  // pipe, whose bytes are Result::err); the screen then shows the reports.
  bool console_err = false;
  // Standard descriptors (0, 1, 2) that the child starts without.
  std::vector<int> closed;
  // Descriptors the child inherits besides the standard ones: (its number in
  // the child, a descriptor of the test). The test keeps and closes its own.
  std::vector<std::pair<int, int>> inherited;
  // kPty: the terminal hangs up (its master is closed) once the program has
  // shown this text and has read every byte typed (the keys of an unfinished
  // line in line mode stay with the terminal and do not count).
  std::string hang_up_after;
  // Resource limits (RLIMIT_..., soft and hard value) set in the child
  // before the program starts.
  std::vector<std::pair<int, uint64_t>> limits;
  std::vector<std::string> args;  // "{dir}" and "{cdir}" as in the input
  // Added to (or replacing in) the inherited environment; "{dir}" and
  // "{cdir}" as in the input. FIXER_FAULTS and FIXER_TRACE are never
  // inherited.
  std::vector<std::pair<std::string, std::string>> env;
  std::map<std::string, std::string> files;  // relative name -> bytes, made before the run
  std::function<void(const std::string& dir)> setup;  // after files, before the child starts
  // Runs in the test's thread while the child runs (output is drained
  // meanwhile by the harness); the harness then waits for the child.
  std::function<void(pid_t pid, const std::string& dir)> while_running;
  // After the files have been collected, before the directory is removed.
  std::function<void(const std::string& dir)> teardown;
  bool keep_dir = false;
  int timeout_seconds = 20;
};

struct Result {
  std::string out;  // standard output (from the pipe or the terminal master)
  std::string err;  // standard error
  bool exited = false;
  int status = -1;  // exit status when exited
  int signal = 0;   // terminating signal otherwise
  bool timed_out = false;
  std::map<std::string, std::string> files;  // regular files left, relative name -> bytes
  std::set<std::string> dirs;                // directories left (relative names)
  std::string dir;                           // the run directory (gone unless keep_dir)
  std::string harness_error;                 // set when the harness itself failed
  std::vector<TraceCall> trace;              // Options::trace: the reads and writes, in order
  // A run on a console window (OnConsoleWindow): `out` holds standard output
  // only when it was a pipe; the console shows the rest.
  bool on_screen = false;
  Console console = Console::kPipe;
  std::vector<std::string> typed;               // the lines typed, one a read, in order
  std::vector<std::string> screen;              // the screen's lines, marker cells at their ends cut
  std::vector<std::pair<int, int>> cursors;     // the cursor (column, line) at each read
  std::pair<int, int> end_cursor;               // and after the end
  int width = 0;                                // of the screen, in cells
};

Result RunFixer(const Options& options);

// Replies as typed lines: each followed by LF.
std::string Lines(const std::vector<std::string>& replies);

// Options for a run of the shipped program that answers the prompts with
// `replies` (one line each) on `console`, in a directory holding `files`.
Options Dialogue(Console console, const std::vector<std::string>& replies,
                 const std::map<std::string, std::string>& files = {});

// ---- Expected console bytes -------------------------------------------------

enum class Prompt { kOld, kNew, kOverwrite, kLength };

// The prompt text as shown (without the carriage-control blank).
const char* PromptText(Prompt prompt);

extern const char* const kStopText;  // "Stop - Program terminated.\r\n"

// How the run ends, as far as standard output is concerned.
enum class End {
  kStop,                 // the stop after the last reply
  kFailInRead,           // a failure raised inside a console read (F6407, F6501, F6101 ...)
  kFailAfterRead,        // a failure after the last console read ended (F6416 at OPEN ...)
  kStopThenCloseFailure, // the stop, then a failure while the units are closed at exit
  kInterrupted,          // killed by a signal: nothing after the last prompt's read
};

// Standard output of a whole run that shows the prompts in this order.
std::string ExpectedStdout(bool one_console, const std::vector<Prompt>& prompts, End end);

// ---- Checks -----------------------------------------------------------------

// What the run showed on its console is `expected`, the bytes of standard
// output. Bytes written to a pipe or a pseudo-terminal are compared as they
// are. On a console window the screen is compared with the one that the
// bytes make (ScreenOf), and so is the cursor at each read.
::testing::AssertionResult OutputIs(const Result& r, const std::string& expected);

// The run left the file `name` (relative to its directory) holding exactly
// `expected`. Otherwise the failure names where the bytes first differ: the
// offset, the record it falls in (counted from 1, each ended by an LF in the
// expected bytes) and the bytes around it in both.
::testing::AssertionResult FileIs(const Result& r, const std::string& name, const std::string& expected);

// The screen of a console window that is shown `bytes` by the program and
// echoes the typed `lines` at its reads. A read is where the program waits
// after a prompt (after the line end that the shared console writes before
// it); the cursor at each read is noted. CR goes to the start of the line, LF
// to the start of the next, BS one cell back; a typed control character
// shows as ^ and its letter. Cells never written hold the marker '`'.
struct Screen {
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> reads;
  std::pair<int, int> end;
};
Screen ScreenOf(Console console, const std::string& bytes, const std::vector<std::string>& lines, int width);

// The run ended by exit with this status, and did not time out.
::testing::AssertionResult ExitedWith(const Result& r, int status);

// `err` is exactly one failure report: CR LF, "run-time error ", number,
// ": ", statement, "(", name, ")\r\n- ", a nonempty one-line message, CR LF.
::testing::AssertionResult IsReport(const std::string& err, const std::string& number,
                                    const std::string& statement, const std::string& name);

// Printable form of bytes for failure messages (CR, LF, control bytes escaped).
std::string Show(const std::string& bytes);

// ---- Trace of the seam build --------------------------------------------------

std::vector<TraceCall> ParseTrace(const std::string& text);
// The calls of one kind on one handle, in order.
std::vector<TraceCall> CallsOn(const std::vector<TraceCall>& calls, const std::string& op, int handle);
// The first handle above 2 with a call of this kind (-1: none): in a run of
// the fixer, "write" finds the new file and "read" the old one.
int FirstFileHandle(const std::vector<TraceCall>& calls, const std::string& op);

// ---- Small setup helpers -------------------------------------------------------

// Polls `done` every few milliseconds until it holds (true) or `seconds` have
// passed (false): for a test's side of a run, which must never wait for ever.
bool WaitUntil(const std::function<bool()>& done, int seconds = 10);

std::string ReadFileBytes(const std::string& path, bool* ok = nullptr);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The directory's path as the program would name it from inside: the drive
// and the path with backslashes.
std::string DrivePath(const std::string& posix_path);
// The drive that holds the POSIX root as the program sees it: 'C' for the
// POSIX build, 'Z' for a Windows build under Wine.
char RootDrive();

// ---- Old-file contents ---------------------------------------------------------

// `n` letters, a to z over and over.
std::string Letters(size_t n);
// `count` lines of 98 letters; at record length 100 each is a record of 100
// bytes in the new file, as Records98 gives them.
std::string Lines98(int count);
std::string Records98(int count);

// ---- Runs in unusual surroundings ------------------------------------------------

// A short old file of three lines: a plain one, one with leading and
// trailing blanks, and one longer than 5 and 10 bytes; and its copies.
extern const char kShortOld[];        // "abc\n  def   \nghijklmnop\n"
extern const char kShortOldAt5[];     // at record length 5
extern const char kShortOldAt10[];    // at record length 10

// A test name of a case run on a console: the console's name, "_", the case's.
std::string NameOn(Console console, const std::string& name);

// The run is a POSIX shell that runs `script`, in which "$0" is the program
// under test (the script ends by exec'ing it).
void ThroughShell(Options& o, const std::string& script);

// Adds 40 variables and 40 arguments of 4000 bytes each: more than a small
// start-up keeps room for.
void AddLargeEnvironment(Options& o);

// `err` is one of the start-up reports of a program that could not get the
// room for its arguments, its environment or (with `or_exit_table`) its exit
// table.
bool IsStartupSpaceReport(const std::string& err, bool or_exit_table = false);

// Whether a small C program (echo) starts and writes under these limits: a
// limit under which it does not is beyond the system, not the fixer.
bool SmallProgramStarts(const std::vector<std::pair<int, uint64_t>>& limits);

// ---- Pipes and FIFOs on the test's side -------------------------------------------

// Makes the FIFO `path` (true: made).
bool MakeFifo(const std::string& path);

// The writing side of the FIFO `path`, opened (blocking) once the program
// opens it for reading; -1 when it does not within the usual bound.
int WriterOnceRead(const std::string& path);

// Waits until every byte written to the pipe or FIFO behind `fd` has been read
// (false: not within the usual bound).
bool WaitUntilAllTaken(int fd);

// Reads `fd` (made non-blocking) until `want` bytes have come, or until its
// end after some bytes came (*ended then set), within the usual bound.
std::string Drain(int fd, size_t want = std::string::npos, bool* ended = nullptr);

}  // namespace e2e
