/*
 * Runs the program under test in a scratch directory, with a chosen kind of console, and turns
 * what it leaves into a result that gtest assertions can judge. A run prepares files, standard
 * handles, arguments and environment, forks, then lets a pump thread feed the input and drain the
 * outputs while the calling thread waits for the end. On a console window the child is a driver
 * program instead: it gets a script of typed lines and answers with a result file. Expected output
 * is written as bytes, and for a window those bytes are replayed through a small screen model to
 * get rows and cursor positions. Target and driver are read from the environment once and shared
 * by all runs.
 */
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <sstream>
#include <atomic>
#include <thread>

#include "fixer/fixer.h"
#include "tests/support/scratch_cleanup.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace e2e {

#ifndef FIXER_BINARY
#define FIXER_BINARY "fixer"
#endif
#ifndef FIXER_SEAM_BINARY
#define FIXER_SEAM_BINARY "fixer_seam"
#endif

const char* const kStopText = "Stop - Program terminated.\r\n";

namespace {

// An absolute form of a program's name: the child starts in its run directory.
std::string Absolute(const std::string& name) {
  // The name is resolved against the directory of the test process. When realpath fails the name
  // stays as given, so a plain word such as "fixer" is left for execvpe to look up in PATH.
  if (name.empty() || name[0] == '/') return name;
  char real[PATH_MAX];
  return realpath(name.c_str(), real) ? std::string(real) : name;
}

}  // namespace

// Worked out at the first call and kept for the life of the process, so a later change of the
// environment variables has no effect. A variable that is set but empty counts as unset. The
// launcher is split at white space, without any quoting.
const Target& TheTarget() {
  static const Target target = [] {
    Target t;
    const char* program = getenv("FIXER_E2E_PROGRAM");
    const char* seam = getenv("FIXER_E2E_SEAM_PROGRAM");
    t.program = Absolute(program && *program ? program : FIXER_BINARY);
    t.seam_program = Absolute(seam && *seam ? seam : FIXER_SEAM_BINARY);
    std::istringstream words(getenv("FIXER_E2E_LAUNCHER") ? getenv("FIXER_E2E_LAUNCHER") : "");
    for (std::string w; words >> w;) t.launcher.push_back(w);
    // The suffix alone decides: a program named "x.exe" is taken as a Windows program, and most
    // choices below about consoles and drive letters follow from that.
    t.windows = t.program.size() > 4 && t.program.compare(t.program.size() - 4, 4, ".exe") == 0;
    return t;
  }();
  return target;
}

// Both must hold: a launcher word ends in "wine" (so "/usr/bin/wine" counts) and the program
// itself is an .exe.
bool UnderWineTarget() {
  const Target& t = TheTarget();
  for (const std::string& word : t.launcher)
    if (word.size() >= 4 && word.compare(word.size() - 4, 4, "wine") == 0) return t.windows;
  return false;
}

namespace {

bool IsTerminal(Console console) { return console != Console::kFile && console != Console::kPipe; }

// An empty string means that no console window can be had. DISPLAY must be set too, even when the
// driver is named.
const std::string& ConsoleDriver() {
  static const std::string driver = [] {
    const char* d = getenv("FIXER_E2E_CONSOLE_DRIVER");
    return d && *d && getenv("DISPLAY") ? Absolute(d) : std::string();
  }();
  return driver;
}

}  // namespace

// A program that is not an .exe runs on each kind of console, through a pseudo-terminal where
// needed. A Windows program needs the console driver for the kinds with a terminal, and can do
// without it for a file or a pipe.
bool Applies(Console console) { return !TheTarget().windows || !IsTerminal(console) || !ConsoleDriver().empty(); }

// Decides in RunFixer whether the child is the driver or the program itself, and in OutputIs
// whether a screen is compared. It is false without a driver, so tests use it to skip as well.
bool OnConsoleWindow(Console console) { return TheTarget().windows && IsTerminal(console) && Applies(console); }

// Replies that hold a NUL or 0x04 cannot be given as typed lines on a console window. With
// kPipeInPtyOut the input goes through a pipe even there, so any byte will do.
bool Typeable(Console console, const std::string& input) {
  return !OnConsoleWindow(console) || console == Console::kPipeInPtyOut ||
         input.find_first_of(std::string("\0\x04", 2)) == std::string::npos;
}

// True when input and output are the same terminal. The layout of the expected bytes depends on
// it: the line end after a prompt is then written by the read, not by the next output record.
bool IsOneConsole(Console console) { return console == Console::kPty; }

const char* ConsoleName(Console console) {
  switch (console) {
    case Console::kFile: return "File";
    case Console::kPipe: return "Pipe";
    case Console::kPty: return "Pty";
    case Console::kPtyInPipeOut: return "PtyInPipeOut";
    case Console::kPipeInPtyOut: return "PipeInPtyOut";
  }
  return "?";
}

void PrintTo(Console console, std::ostream* os) { *os << ConsoleName(console); }

// Each reply gets its own line feed, so an empty reply is a bare RETURN, while an empty list gives
// no input at all.
std::string Lines(const std::vector<std::string>& replies) {
  std::string s;
  for (const auto& r : replies) s += r + "\n";
  return s;
}

Options Dialogue(Console console, const std::vector<std::string>& replies,
                 const std::map<std::string, std::string>& files) {
  Options o;
  o.console = console;
  o.input = Lines(replies);
  o.files = files;
  return o;
}

const char* PromptText(Prompt prompt) {
  switch (prompt) {
    case Prompt::kOld: return "Name of file to fix, or [RETURN] to stop";
    case Prompt::kNew: return "Name of new file (different from old name)";
    case Prompt::kOverwrite: return "Overwrite file (y/n)? ";
    case Prompt::kLength: {
      // Static, because the caller receives a pointer into the string; a local one would be gone
      // on return. The upper limit comes from the program's own header, so prompt and expectation
      // change together.
      static const std::string text = "Record length (1-" + std::to_string(fixer::kMaxRecordLength) + ") ";
      return text.c_str();
    }
  }
  return "";
}

// Builds the exact bytes of a run from the prompts shown and the way it ended. For one console,
// {kOld} and kStop give CR LF, the prompt, CR LF, then the stop text. With separate input and
// output the prompt's line stays open, so the stop text is preceded by a CR LF that ends it and
// followed by one more. An interrupted run adds nothing after the last prompt.
std::string ExpectedStdout(bool one_console, const std::vector<Prompt>& prompts, End end) {
  std::string s;
  if (one_console) {
    // Each prompt: its record after CR LF; the read then owes the prompt's line end.
    for (Prompt p : prompts) s += std::string("\r\n") + PromptText(p) + "\r\n";
    switch (end) {
      case End::kStop:
      case End::kStopThenCloseFailure: s += kStopText; break;
      case End::kFailInRead: s += "\r\n"; break;  // the close finds the line still open
      case End::kFailAfterRead:
      case End::kInterrupted: break;
    }
  } else {
    // The output unit's line stays open: every later prompt's empty record ends it.
    bool first = true;
    for (Prompt p : prompts) {
      // A later prompt needs two line ends: one closes the line that the prompt before it left
      // open, the other is the one that each prompt record starts with.
      s += first ? "\r\n" : "\r\n\r\n";
      s += PromptText(p);
      first = false;
    }
    switch (end) {
      case End::kStop: s += std::string("\r\n") + kStopText + "\r\n"; break;
      // Unlike a plain stop, no line end follows the stop text here; that difference is what tells
      // a failed close from a good one in the output.
      case End::kStopThenCloseFailure: s += std::string("\r\n") + kStopText; break;
      case End::kFailInRead:
      case End::kFailAfterRead: s += "\r\n"; break;
      case End::kInterrupted: break;
    }
  }
  return s;
}

// Makes bytes readable in a failure message. A backslash is doubled, so that a real CR and the two
// characters \r look different. After 600 bytes the text is cut and the full size given, which
// keeps a message about a large file short.
std::string Show(const std::string& bytes) {
  std::string s;
  size_t n = 0;
  for (unsigned char c : bytes) {
    if (++n > 600) {
      s += "...(" + std::to_string(bytes.size()) + " bytes)";
      break;
    }
    if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c == '\\') s += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else s += static_cast<char>(c);
  }
  return "\"" + s + "\"";
}

::testing::AssertionResult ExitedWith(const Result& r, int status) {
  // The order of the checks matters: a harness error makes the other fields meaningless, and a
  // child killed at the deadline would otherwise be reported as merely ended by a signal.
  if (!r.harness_error.empty()) return ::testing::AssertionFailure() << "harness: " << r.harness_error;
  if (r.timed_out) return ::testing::AssertionFailure() << "the child did not end and was killed";
  if (!r.exited) return ::testing::AssertionFailure() << "ended by signal " << r.signal;
  if (r.status != status)
    return ::testing::AssertionFailure() << "exit status " << r.status << ", expected " << status
                                         << "; stderr " << Show(r.err);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsReport(const std::string& err, const std::string& number,
                                    const std::string& statement, const std::string& name) {
  // For F6416, OPEN and missing.txt the report must start with CR LF, "run-time error F6416:
  // OPEN(missing.txt)", CR LF and "- ". The message after it is free in wording, but must have at
  // least one character, end in CR LF and hold no other line end, so a second report behind the
  // first fails the check.
  const std::string head = "\r\nrun-time error " + number + ": " + statement + "(" + name + ")\r\n- ";
  if (err.compare(0, head.size(), head) != 0)
    return ::testing::AssertionFailure() << "stderr " << Show(err) << " does not begin with " << Show(head);
  std::string rest = err.substr(head.size());
  if (rest.size() < 3 || rest.compare(rest.size() - 2, 2, "\r\n") != 0)
    return ::testing::AssertionFailure() << "report " << Show(err) << " lacks a message ending in CR LF";
  std::string message = rest.substr(0, rest.size() - 2);
  if (message.find_first_of("\r\n") != std::string::npos)
    return ::testing::AssertionFailure() << "report " << Show(err) << " is more than one report line";
  return ::testing::AssertionSuccess();
}

namespace {

// Fills cells that were skipped over but never written. It keeps them apart from real spaces,
// which the program or a reply may put on the screen and which must stay in the comparison.
constexpr char kMarker = '`';

// The prompts after which the program reads from the console: the four of
// the dialogue and the name prompt of a connection ("UNIT 10? ").
size_t PromptEnd(const std::string& bytes, size_t i) {
  // A prompt counts only if it starts exactly at `i`; the result is the index just after it, or
  // npos. The caller moves `i` over the whole output.
  for (Prompt p : {Prompt::kOld, Prompt::kNew, Prompt::kOverwrite, Prompt::kLength}) {
    const std::string text = PromptText(p);
    if (bytes.compare(i, text.size(), text) == 0) return i + text.size();
  }
  // For "UNIT 10? " at index 0 the digits end at 7, "? " follows, and the result is 9. At least
  // one digit is required.
  if (bytes.compare(i, 5, "UNIT ") == 0) {
    size_t j = i + 5;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') ++j;
    if (j > i + 5 && bytes.compare(j, 2, "? ") == 0) return j + 2;
  }
  return std::string::npos;
}

// Replays output and typed echo on a window of fixed width, to get the rows and the cursor a real
// console would show. Rows are never scrolled away: y_ only grows, and rows_ gets longer when
// something is put on a new row.
class ScreenModel {
 public:
  explicit ScreenModel(int width) : width_(width) {}
  void Write(const std::string& bytes) {
    for (char c : bytes) {
      if (c == '\r') x_ = 0;
      else if (c == '\n') NewLine();
      else if (c == '\b') x_ = x_ > 0 ? x_ - 1 : 0;
      else if (c == '\a') continue;
      else Put(c);
    }
  }
  // A typed line as the console echoes it; Enter ends it, Ctrl-C ends the read.
  void Echo(const std::string& line) {
    for (char c : line) {
      if (c == '\n') return NewLine();
      if (c == 0x03) return;
      // Other control characters are echoed as a caret and a letter: 0x1a gives "^Z". The cast to
      // unsigned keeps bytes from 0x80 up out of this branch, as they may be negative in a char.
      if (static_cast<unsigned char>(c) < 0x20) {
        Put('^');
        Put(static_cast<char>(c + '@'));
      } else {
        Put(c);
      }
    }
  }
  std::pair<int, int> Cursor() const { return {x_, y_}; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = rows_;
    // The result reaches at least to the cursor's row, even if nothing was put there, so that an
    // open empty line at the end is compared too.
    lines.resize(std::max(lines.size(), static_cast<size_t>(y_) + 1));
    // Cuts the unwritten cells at the end of a row but keeps its spaces. In a row without any
    // other character the search gives npos, npos + 1 is 0, and the row becomes empty.
    for (auto& l : lines) l.erase(l.find_last_not_of(kMarker) + 1);
    while (lines.size() > static_cast<size_t>(y_) + 1 && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  void NewLine() {
    x_ = 0;
    ++y_;
  }
  void Put(char c) {
    if (rows_.size() <= static_cast<size_t>(y_)) rows_.resize(y_ + 1);
    std::string& row = rows_[y_];
    // A cursor beyond the row's end leaves a gap, which is filled with the marker before the
    // character is stored.
    if (row.size() <= static_cast<size_t>(x_)) row.resize(x_ + 1, kMarker);
    row[x_] = c;
    // The line wraps as soon as the last column is filled. At width 80 an 80-character line leaves
    // the cursor at column 0 of the next row, and a CR LF after it then moves down one row more.
    if (++x_ == width_) NewLine();
  }
  int width_;
  int x_ = 0, y_ = 0;
  std::vector<std::string> rows_;
};

std::string ShowLines(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += "\n  " + std::to_string(i) + " " + Show(lines[i]);
  return s;
}

std::string ShowCursors(const std::vector<std::pair<int, int>>& cursors) {
  std::string s;
  for (const auto& [x, y] : cursors) s += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  return s.empty() ? " none" : s;
}

}  // namespace

// Interleaves output and typing as the window saw them: the bytes up to the end of a prompt are
// written, the cursor is noted as the place of the read, and the next typed line is echoed there.
// With output to a pipe, the prompts are still searched for, to count the reads, but just the echo
// reaches the model. With input from a pipe no prompt is looked for, and all bytes are written in
// one go.
Screen ScreenOf(Console console, const std::string& bytes, const std::vector<std::string>& lines, int width) {
  ScreenModel model(width);
  Screen screen;
  const bool shown = console != Console::kPtyInPipeOut;  // the bytes reach the screen
  const bool typed = console != Console::kPipeInPtyOut;  // the replies are typed on it
  size_t done = 0, reads = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t end = typed ? PromptEnd(bytes, i) : std::string::npos;
    if (end == std::string::npos) continue;
    // On one console the read itself writes the prompt's CR LF before it waits, so the cursor is
    // taken after that line end.
    if (IsOneConsole(console) && bytes.compare(end, 2, "\r\n") == 0) end += 2;
    if (shown) model.Write(bytes.substr(done, end - done));
    done = end;
    i = end - 1;
    // A prompt beyond the last typed line gets no cursor and no echo.
    if (reads < lines.size()) {
      screen.reads.push_back(model.Cursor());
      model.Echo(lines[reads++]);
    }
  }
  if (shown) model.Write(bytes.substr(done));
  screen.lines = model.Lines();
  screen.end = model.Cursor();
  return screen;
}

::testing::AssertionResult OutputIs(const Result& r, const std::string& expected) {
  if (!r.harness_error.empty()) return ::testing::AssertionFailure() << "harness: " << r.harness_error;
  // The raw bytes can be compared whenever standard output did not go to the window. With
  // kPtyInPipeOut on a window both checks apply: the bytes from the pipe, then the screen that
  // shows the echoed replies alone.
  const bool piped = !r.on_screen || r.console == Console::kPtyInPipeOut;
  if (piped && r.out != expected)
    return ::testing::AssertionFailure() << "standard output " << Show(r.out) << ", expected " << Show(expected);
  if (!r.on_screen) return ::testing::AssertionSuccess();
  // The expected bytes pass through the model with the lines really typed and the width the driver
  // reported, so a wrapped line does not count as a difference.
  const Screen want = ScreenOf(r.console, expected, r.typed, r.width);
  std::vector<std::string> got = r.screen;
  while (got.size() > static_cast<size_t>(r.end_cursor.second) + 1 && got.back().empty()) got.pop_back();
  if (got != want.lines || r.cursors != want.reads || r.end_cursor != want.end)
    return ::testing::AssertionFailure() << "the console window shows" << ShowLines(got) << "\nwith the cursor at"
                                         << ShowCursors(r.cursors) << " at the reads and" << ShowCursors({r.end_cursor})
                                         << " at the end; expected" << ShowLines(want.lines) << "\nwith"
                                         << ShowCursors(want.reads) << " and" << ShowCursors({want.end})
                                         << "\n(from the bytes " << Show(expected) << ")";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FileIs(const Result& r, const std::string& name, const std::string& expected) {
  if (!r.harness_error.empty()) return ::testing::AssertionFailure() << "harness: " << r.harness_error;
  const auto file = r.files.find(name);
  if (file == r.files.end()) return ::testing::AssertionFailure() << "no file " << name << " after the run";
  const std::string& got = file->second;
  if (got == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  // Turns the offset into a record and a place in it. With "abc\r\nxy\r\n" expected and the first
  // difference at offset 6, one LF lies before it, so it is record 2; that LF is at 4, and 6 - 4 -
  // 1 gives offset 1 in the record.
  const size_t record = 1 + static_cast<size_t>(std::count(expected.begin(), expected.begin() + static_cast<long>(at), '\n'));
  const size_t recordStart = expected.rfind('\n', at == 0 ? std::string::npos : at - 1);
  const size_t inRecord = at == 0 || recordStart == std::string::npos ? at : at - recordStart - 1;
  constexpr size_t kAround = 24;
  // Shows up to 24 bytes before the difference and 24 from it on, cut from both contents at the
  // same offset so that they line up.
  const size_t from = at > kAround ? at - kAround : 0;
  auto around = [&](const std::string& bytes) {
    return from >= bytes.size() ? std::string("(nothing)") : Show(bytes.substr(from, at - from + kAround));
  };
  return ::testing::AssertionFailure() << name << " differs from offset " << at << " on (record " << record
                                       << ", offset " << inRecord << " in it); " << got.size() << " bytes, expected "
                                       << expected.size() << "\n  from offset " << from << ": " << around(got)
                                       << "\n  expected: " << around(expected);
}

// A line counts when it starts with an operation and three numbers: handle, size asked and result.
// Any other line is skipped without an error.
std::vector<TraceCall> ParseTrace(const std::string& text) {
  std::vector<TraceCall> calls;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    TraceCall c;
    if (l >> c.op >> c.handle >> c.asked >> c.result) calls.push_back(c);
  }
  return calls;
}

std::vector<TraceCall> CallsOn(const std::vector<TraceCall>& calls, const std::string& op, int handle) {
  std::vector<TraceCall> out;
  for (const auto& c : calls)
    if (c.op == op && c.handle == handle) out.push_back(c);
  return out;
}

// Handles 0 to 2 are the standard ones, so the first call above 2 belongs to a file. Tests use the
// number found in a clean run to aim a fault at the same handle in a second run. -1 means there
// was no such call.
int FirstFileHandle(const std::vector<TraceCall>& calls, const std::string& op) {
  for (const auto& c : calls)
    if (c.op == op && c.handle > 2) return c.handle;
  return -1;
}

std::string ReadFileBytes(const std::string& path, bool* ok) {
  std::string s;
  // O_NONBLOCK lets the open of a FIFO without a writer return instead of waiting. A file that
  // cannot be opened gives an empty string, which looks like an empty file unless the caller
  // passes `ok`.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (ok) *ok = fd >= 0;
  if (fd < 0) return s;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return s;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The result of close counts as well, since some file systems report a failed write only then.
  return close(fd) == 0;
}

// The condition is tried before the clock is looked at, so it runs at least once. It is called
// every 2 ms or so and may have side effects: WriterOnceRead and Drain do their work inside it.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Wine shows the POSIX root as drive Z: (C: is its own prefix directory).
char RootDrive() { return TheTarget().windows ? 'Z' : 'C'; }

std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// A line is 98 letters and LF, 99 bytes; the record made from it in Records98 ends in CR LF and
// has 100. So 30 lines make 3000 bytes of output, which the write tests split into loads of 1024,
// 1024 and 952.
std::string Lines98(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += Letters(98) + "\n";
  return s;
}

std::string Records98(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += Letters(98) + "\r\n";
  return s;
}

// The two constants below are this text fixed at record lengths 5 and 10. The third line is cut to
// "ghijk" at 5 and fits exactly at 10; the spaces at the end of the second are dropped in both.
const char kShortOld[] = "abc\n  def   \nghijklmnop\n";
const char kShortOldAt5[] = "abc\r\n  def\r\nghijk\r\n";
const char kShortOldAt10[] = "abc\r\n  def\r\nghijklmnop\r\n";

std::string NameOn(Console console, const std::string& name) { return std::string(ConsoleName(console)) + "_" + name; }

// The shell takes the argument after the script as $0, so a script starts the program as "$0". As
// `binary` is set, RunFixer uses neither the launcher nor the seam program for such a run.
void ThroughShell(Options& o, const std::string& script) {
  o.binary = "/bin/sh";
  o.args = {"-c", script, TheTarget().program};
}

// 40 strings of 4000 bytes go to the environment and again to the arguments: 160,000 bytes on each
// side, names not counted.
void AddLargeEnvironment(Options& o) {
  const std::string big(4000, 'x');
  for (int i = 0; i < 40; ++i) {
    o.env.push_back({"FIXER_TEST_" + std::to_string(i), big});
    o.args.push_back(big);
  }
}

bool IsStartupSpaceReport(const std::string& err, bool or_exit_table) {
  return err == "\r\nruntime error R6008\r\n- not enough space for arguments\r\n" ||
         err == "\r\nruntime error R6009\r\n- not enough space for environment\r\n" ||
         (or_exit_table && err == "\r\nruntime error R6024\r\n- not enough space for _onexit/atexit table");
}

// Tells whether the limits leave room for any small program at all, by running /bin/echo under
// them. If even that fails, a failure of the program under the same limits proves nothing.
bool SmallProgramStarts(const std::vector<std::pair<int, uint64_t>>& limits) {
  Options echo;
  echo.binary = "/bin/echo";
  echo.args = {"line"};
  echo.limits = limits;
  const Result r = RunFixer(echo);
  return r.harness_error.empty() && r.exited && r.status == 0 && r.out.rfind("line", 0) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

// A non-blocking open of a FIFO for writing fails while nobody has it open for reading, so the
// first success shows that the reader has arrived. The flag is then cleared, and later writes wait
// for room as usual. The result is -1 if no reader came in time.
int WriterOnceRead(const std::string& path) {
  int fd = -1;
  WaitUntil([&] { return (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  if (fd >= 0) fcntl(fd, F_SETFL, 0);
  return fd;
}

bool WaitUntilAllTaken(int fd) {
  return WaitUntil([&] {
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
  });
}

std::string Drain(int fd, size_t want, bool* ended) {
  std::string got;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  WaitUntil([&] {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    // A FIFO also reads as 0 bytes before its first writer has come, so that counts as the end
    // only once something was received. The result can be longer than `want`, as up to 4096 bytes
    // are taken at a time.
    const bool at_end = n == 0 && !got.empty();
    if (ended) *ended = at_end;
    return at_end || got.size() >= want;
  });
  return got;
}

// "/tmp/x" becomes "Z:\tmp\x" for a Windows program and "C:\tmp\x" otherwise; an empty path
// becomes the root of the drive.
std::string DrivePath(const std::string& posix_path) {
  std::string s = {RootDrive(), ':'};
  for (char c : posix_path) s += c == '/' ? '\\' : c;
  if (s.size() == 2) s += '\\';
  return s;
}

namespace {

// "{dir}" becomes the run directory, "{cdir}" the same as the program names
// it, "{drv}" the letter of that drive in lower case.
std::string Substitute(std::string text, const std::string& dir) {
  // After a replacement the search goes on behind the inserted value, so a value that happens to
  // contain its own key is not expanded again.
  const std::pair<std::string, std::string> keys[] = {
      {"{dir}", dir}, {"{cdir}", DrivePath(dir)}, {"{drv}", std::string(1, static_cast<char>(RootDrive() - 'A' + 'a'))}};
  for (const auto& [key, value] : keys)
    for (size_t i = 0; (i = text.find(key, i)) != std::string::npos; i += value.size())
      text.replace(i, key.size(), value);
  return text;
}

void MakeParents(const std::string& dir, const std::string& rel) {
  for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1))
    mkdir((dir + "/" + rel.substr(0, i)).c_str(), 0777);
}

// Records the tree under `root` by paths relative to it, with "/" between the parts. lstat is used
// so that symbolic links are not followed; links, FIFOs and other special files appear neither in
// `files` nor in `dirs`.
void Collect(const std::string& root, const std::string& rel, Result& r) {
  std::string path = rel.empty() ? root : root + "/" + rel;
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((root + "/" + child_rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      r.dirs.insert(child_rel);
      Collect(root, child_rel, r);
    } else if (S_ISREG(st.st_mode)) {
      r.files[child_rel] = ReadFileBytes(root + "/" + child_rel);
    }
  }
  closedir(d);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Opens a pseudo-terminal whose slave is canonical, without echo and without
// output processing, so that the master sees exactly the bytes the program
// writes and each read of the slave gets one typed line.
bool OpenTerminal(int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) return false;
  termios t;
  if (tcgetattr(*slave, &t) != 0) return false;
  // Canonical lines with only the line editing characters special: Ctrl-C,
  // Ctrl-Z and the like arrive as data (signals are sent by the tests
  // themselves), and Ctrl-D at the start of a line is the end of input.
  t.c_lflag |= ICANON;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ISIG | IEXTEN);
  t.c_iflag &= ~(IXON | IXOFF | INLCR | IGNCR | ISTRIP);
  t.c_oflag &= ~OPOST;
  if (tcsetattr(*slave, TCSANOW, &t) != 0) return false;
  // The child gets the slave through dup2, whose copies do not carry this flag. A master left open
  // in the child would keep the terminal alive after the harness hangs up.
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
  return true;
}

// Both ends close at exec, and the child keeps just the copies made with dup2. An end that leaked
// into the child would keep the pipe open and hide its end. Nothing closes the ends automatically:
// RunFixer does it.
struct Pipe {
  int r = -1, w = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0];
    w = fds[1];
    return true;
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Moves the input into `in_fd` (closed when all is written, unless it is the
// terminal master) and drains `out_fd` and `err_fd` until both report their
// end. A terminal master reports the end with EIO once no slave is open.
// Stops early once *give_up is set (the child has ended and its outputs
// stayed open for too long, which only a stray descendant can cause).
// At each offset of `pauses` the writing stops until the reader has taken
// every byte written so far.
// A hang-up (`hang_up->watch` a descriptor of the terminal's slave side)
// closes the master once everything is written, `hang_up->after` has been
// seen in `out`, and nothing typed is left unread; *closed_master then says so.
struct HangUp {
  int watch = -1;
  std::string after;
  bool* closed_master = nullptr;
};
void Pump(int in_fd, bool in_is_master, std::string input, int out_fd, int err_fd, std::string* out,
          std::string* err, const std::atomic<bool>* give_up, std::vector<size_t> pauses = {},
          const HangUp* hang_up = nullptr) {
  size_t written = 0;
  size_t next_pause = 0;
  // The end of the bytes that may be written now.
  auto limit = [&]() {
    // Holds the writing at a pause until nothing is queued. With pauses at 4 and 8 and 10 bytes of
    // input, the limit is 4; once 4 bytes are written and taken it becomes 8, then 10.
    while (next_pause < pauses.size() && pauses[next_pause] <= written) {
      int queued = 0;
      if (ioctl(in_fd, FIONREAD, &queued) != 0 || queued > 0) return written;
      ++next_pause;
    }
    return next_pause < pauses.size() ? std::min(pauses[next_pause], input.size()) : input.size();
  };
  bool in_open = in_fd >= 0;
  // Without input no write would ever happen, and it is the last write that closes the pipe. So it
  // is closed here, or the child would wait for its end of input forever. A terminal master stays
  // open, since the output comes from it too.
  if (in_open && !in_is_master && input.empty()) {
    close(in_fd);
    in_open = false;
  }
  bool out_open = out_fd >= 0, err_open = err_fd >= 0;
  char buf[65536];
  auto may_hang_up = [&]() {
    int unread = 0;
    return hang_up && in_open && in_is_master && written == input.size() &&
           out->find(hang_up->after) != std::string::npos && ioctl(hang_up->watch, FIONREAD, &unread) == 0 &&
           unread == 0;
  };
  // The outputs decide when the work is done, not the input: a child may end without reading all
  // of it.
  while ((out_open || err_open) && !give_up->load()) {
    if (may_hang_up()) {
      close(in_fd);
      *hang_up->closed_master = true;
      in_open = false;
      // On a terminal the same descriptor serves both directions, so closing it ends the output as
      // well.
      if (out_fd == in_fd) out_open = false;
      continue;
    }
    pollfd p[3];
    int n = 0, io = -1, ie = -1, ii = -1;
    const size_t until = in_open ? limit() : written;
    // At a pause nothing is left to wait for in poll, because no event tells that the reader has
    // taken the bytes. A short timeout of 2 ms makes the loop ask again; otherwise 200 ms bounds
    // the time until give_up is noticed.
    const bool waiting = in_open && until == written && written < input.size();
    if (in_open && written < until && in_fd != out_fd) {
      p[n] = {in_fd, POLLOUT, 0};
      ii = n++;
    }
    if (out_open) {
      short ev = POLLIN;
      // A terminal master gets a single poll entry for both directions, where separate descriptors
      // get one each.
      if (in_open && in_fd == out_fd && written < until) ev |= POLLOUT;
      p[n] = {out_fd, ev, 0};
      io = n++;
    }
    if (err_open) {
      p[n] = {err_fd, POLLIN, 0};
      ie = n++;
    }
    int rc = poll(p, static_cast<nfds_t>(n), waiting || hang_up ? 2 : 200);
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    auto do_write = [&]() {
      // Writes no further than `until`, and perhaps less. A full buffer or an interrupted call is
      // tried again in the next round; any other error, such as EPIPE after the child has gone,
      // ends the input quietly, since a child need not read everything.
      ssize_t k = write(in_fd, input.data() + written, until - written);
      if (k > 0) written += static_cast<size_t>(k);
      else if (k < 0 && errno != EAGAIN && errno != EINTR) {
        if (!in_is_master) close(in_fd);
        in_open = false;
      }
      if (in_open && written == input.size() && !in_is_master) {
        close(in_fd);
        in_open = false;
      }
    };
    // POLLERR is what a pipe reports once its reader has closed. The write then fails and closes
    // the input; if the event were ignored, poll would return at once over and over.
    if (ii >= 0 && (p[ii].revents & (POLLOUT | POLLERR | POLLHUP))) do_write();
    if (io >= 0 && (p[io].revents & POLLOUT) && in_open) do_write();
    // A hang-up does not mean that the buffer is empty, so it leads to a read too; the output is
    // taken as ended only when read returns 0 or a real error.
    if (io >= 0 && (p[io].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(out_fd, buf, sizeof buf);
      if (k > 0) out->append(buf, static_cast<size_t>(k));
      else if (k == 0 || (errno != EAGAIN && errno != EINTR)) out_open = false;
    }
    if (ie >= 0 && (p[ie].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(err_fd, buf, sizeof buf);
      if (k > 0) err->append(buf, static_cast<size_t>(k));
      else if (k == 0 || (errno != EAGAIN && errno != EINTR)) err_open = false;
    }
  }
  if (in_open && !in_is_master) close(in_fd);
  // Given up: what the outputs hold already is still taken.
  for (int fd : {out_open ? out_fd : -1, err_open ? err_fd : -1}) {
    std::string* to = fd == out_fd ? out : err;
    // The descriptors are non-blocking, so this stops when the buffer is empty, even if a writer
    // still holds the other end.
    for (ssize_t k; fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0;) to->append(buf, static_cast<size_t>(k));
  }
}

// The console driver's answer: the program's end, the cursor at each read,
// the screen. The driver's own exit status then stands for nothing.
void ReadConsoleResult(const std::string& base, Result& r) {
  bool ok = false;
  const std::string text = ReadFileBytes(base + ".result", &ok);
  unlink((base + ".result").c_str());
  unlink((base + ".script").c_str());
  if (!ok) {
    if (r.harness_error.empty()) r.harness_error = "the console driver gave no result; stderr " + Show(r.err);
    return;
  }
  // RunFixer has already stored the driver's exit status. It is withdrawn here, and only an "exit"
  // line sets it again; after "running" the run counts as timed out.
  r.exited = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "exit") {
      // Read as unsigned, because a Windows status may exceed the range of int: 3221225786
      // (0xC000013A) becomes -1073741510, the form the interrupt tests compare with.
      uint32_t code = 0;
      words >> code;
      r.exited = true;
      r.status = static_cast<int>(code);
    } else if (key == "running") {
      r.timed_out = true;
    } else if (key == "cursor") {
      std::pair<int, int> at;
      words >> at.first >> at.second;
      r.cursors.push_back(at);
    } else if (key == "end") {
      words >> r.end_cursor.first >> r.end_cursor.second;
    } else if (key == "size") {
      words >> r.width;
    } else if (key == "line") {
      // Cut by position rather than read as words, so that spaces at the start and inside a screen
      // row are kept. A bare "line" is an empty row.
      r.screen.push_back(line.size() > 5 ? line.substr(5) : std::string());
    }
  }
}

}  // namespace

Result RunFixer(const Options& o) {
  // A write to a child that has already ended must return EPIPE to the pump instead of ending the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  Result r;
  const std::string made = scratch::MakeDir("fixer-e2e");
  if (made.empty()) {
    r.harness_error = "no scratch directory";
    return r;
  }
  char real[PATH_MAX];
  r.dir = realpath(made.c_str(), real) ? real : made;

  for (const auto& [name, bytes] : o.files) {
    MakeParents(r.dir, name);
    if (!WriteFileBytes(r.dir + "/" + name, bytes)) r.harness_error = "cannot create " + name;
  }
  // Runs when the files are in place and before the child exists, so it can change them, mount
  // something or make a FIFO that the program finds at its start.
  if (o.setup) o.setup(r.dir);
  const std::string typed_or_piped = Substitute(o.input, r.dir);

  // On a console window the driver's own standard handles are pipes: the
  // program's standard output is one of them unless the console shows it,
  // and its standard input only when nothing is typed.
  r.console = o.console;
  r.on_screen = OnConsoleWindow(o.console);
  const Console console = r.on_screen ? Console::kPipe : o.console;
  const bool typing = r.on_screen && o.console != Console::kPipeInPtyOut;
  const std::string input = typing ? std::string() : typed_or_piped;
  // Beside the run directory, not in it, so that Collect does not count the script and the result
  // among the files the program left.
  const std::string driver_base = r.dir + ".console";
  if (r.on_screen) {
    scratch::RemoveOnSignal(driver_base + ".script");
    scratch::RemoveOnSignal(driver_base + ".result");
    std::string script;
    for (size_t i = 0; i < typed_or_piped.size();) {
      // A piece includes its LF; without one, find gives npos and the rest of the input is the
      // last piece. "abc\nde" gives "abc\n" and "de". This is how a lone Ctrl-C at the end becomes
      // a line of its own without Enter.
      size_t end = std::min(typed_or_piped.find('\n', i), typed_or_piped.size() - 1) + 1;
      r.typed.push_back(typed_or_piped.substr(i, end - i));
      i = end;
    }
    if (!typing) r.typed.clear();
    static const char kHex[] = "0123456789abcdef";
    if (o.console_code_page) script += "codepage " + std::to_string(o.console_code_page) + "\n";
    for (const std::string& line : r.typed) {
      script += o.type_unicode ? "utype " : "type ";
      // Two hex digits for each byte, "A" giving 41, so that a line feed or a control character in
      // a reply cannot break up the script, which is read by lines.
      for (unsigned char c : line) script += {kHex[c >> 4], kHex[c & 15]};
      script += "\n";
    }
    for (const std::string& step : o.console_steps) script += Substitute(step, r.dir) + "\n";
    if (!WriteFileBytes(driver_base + ".script", script)) r.harness_error = "cannot write the console script";
  }

  // Standard input and output of the child.
  int child_in = -1, child_out = -1, in_fd = -1, out_fd = -1;
  bool in_is_master = false;
  int master = -1, slave = -1;
  Pipe out_pipe, err_pipe, in_pipe;
  bool need_pty = console == Console::kPty || console == Console::kPtyInPipeOut ||
                  console == Console::kPipeInPtyOut;
  if (need_pty && !OpenTerminal(&master, &slave)) r.harness_error = "openpty failed";
  bool closed_master = false;
  HangUp hang_up{-1, o.hang_up_after, &closed_master};
  // The parent closes its slave soon after the fork, so a copy of it is kept for asking how much
  // typed input is still unread. A hang-up makes sense on a real pseudo-terminal only; on a
  // console window there is no slave, and the run is refused.
  if (!o.hang_up_after.empty() && (o.console != Console::kPty || slave < 0 ||
                                   (hang_up.watch = fcntl(slave, F_DUPFD_CLOEXEC, 3)) < 0))
    r.harness_error = "a hang-up needs a terminal console";
  if (!err_pipe.Open()) r.harness_error = "pipe failed";
  switch (console) {
    case Console::kFile: {
      std::string path = r.dir + "/../" + std::string(strrchr(r.dir.c_str(), '/') + 1) + ".stdin";
      WriteFileBytes(path, input);
      child_in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // The open descriptor keeps the file alive without its name, so nothing is left to clean up.
      // in_fd stays -1 here: the pump has nothing to write, and the child meets the end of input
      // at the end of the file.
      unlink(path.c_str());
      out_pipe.Open();
      child_out = out_pipe.w;
      out_fd = out_pipe.r;
      break;
    }
    case Console::kPipe:
    case Console::kPipeInPtyOut:
      in_pipe.Open();
      child_in = in_pipe.r;
      in_fd = in_pipe.w;
      if (console == Console::kPipe) {
        out_pipe.Open();
        child_out = out_pipe.w;
        out_fd = out_pipe.r;
      } else {
        child_out = slave;
        out_fd = master;
      }
      break;
    case Console::kPty:
      // Input and output share the slave, but standard error has its own pipe on every kind of
      // console, so a report never mixes with the dialogue in `out`.
      child_in = child_out = slave;
      in_fd = out_fd = master;
      in_is_master = true;
      break;
    case Console::kPtyInPipeOut:
      child_in = slave;
      in_fd = master;
      in_is_master = true;
      out_pipe.Open();
      child_out = out_pipe.w;
      out_fd = out_pipe.r;
      // The master must still be drained so that its end (EIO) is seen;
      // nothing is expected on it. Its bytes are read but not kept.
      break;
  }
  if (child_in < 0 || child_out < 0) r.harness_error = "cannot set up standard handles";
  if (!r.harness_error.empty()) {
    CloseFd(hang_up.watch);
    scratch::RemoveDir(r.dir);
    return r;
  }

  // Arguments and environment, prepared before the fork.
  std::vector<std::string> argv_s;
  if (o.binary.empty()) {
    argv_s = TheTarget().launcher;
    // Tracing works through the seam program, so asking for a trace selects it even if `seam` is
    // not set.
    const std::string& program = o.trace || o.seam ? TheTarget().seam_program : TheTarget().program;
    if (r.on_screen) {
      const char* in = o.console != Console::kPipeInPtyOut ? "console" : o.stdin_no_wait ? "inherit-nowait" : "inherit";
      std::string out = o.console != Console::kPtyInPipeOut ? "console"
                        : o.stdout_overlapped             ? "inherit-overlapped"
                                                          : "inherit";
      if (!o.table_out.empty())
        out = (!o.table_out_shape.empty() ? "table-" + o.table_out_shape + ":"
               : o.table_out_device       ? "table-device:"
                                          : "table:") +
              DrivePath(r.dir + "/" + o.table_out);
      // The driver takes its result file, script, time limit, the three standard handles and the
      // program, in this order. The arguments added further down follow the program's name and so
      // belong to the program.
      argv_s.insert(argv_s.end(), {ConsoleDriver(), DrivePath(driver_base + ".result"), DrivePath(driver_base + ".script"),
                                   std::to_string(o.timeout_seconds), in, out, o.console_err ? "console" : "inherit",
                                   DrivePath(program)});
    } else {
      argv_s.push_back(program);
    }
  } else {
    argv_s.push_back(o.binary);
  }
  // Beside the directory, so that the files the run leaves are the directory's.
  const std::string trace_path = r.dir + ".trace";
  if (o.trace) scratch::RemoveOnSignal(trace_path);
  for (const auto& a : o.args) argv_s.push_back(Substitute(a, r.dir));
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // Faults and traces set in the surrounding environment never reach a child; a run has them
    // only if its options ask for them.
    if (key == "FIXER_FAULTS" || key == "FIXER_TRACE") continue;
    bool replaced = false;
    for (const auto& [k, v] : o.env) replaced = replaced || k == key;
    // An inherited variable is dropped when the options name it too, because with two entries of
    // one name the child might see the old one.
    if (!replaced) env_s.push_back(kv);
  }
  for (const auto& [k, v] : o.env) {
    env_s.push_back(k + "=" + Substitute(v, r.dir));
  }
  if (o.trace) env_s.push_back("FIXER_TRACE=" + trace_path);
  // These arrays point into the strings of argv_s and env_s, so neither vector may change from
  // here until the exec.
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    r.harness_error = "fork failed";
    CloseFd(hang_up.watch);
    scratch::RemoveDir(r.dir);
    return r;
  }
  if (pid == 0) {
    // A session and process group of its own lets the harness kill the child together with its
    // descendants at the deadline.
    setsid();
    // An ignored signal stays ignored across exec, so the setting made for the harness must be
    // undone for the program. SIGINT is reset for the same reason: a test that sends it expects it
    // to end the child.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    dup2(child_in, 0);
    dup2(child_out, 1);
    dup2(err_pipe.w, 2);
    // After the standard handles are in place, so that a test can take one of them away again.
    for (int fd : o.closed) close(fd);
    for (const auto& [number, fd] : o.inherited) {
      // dup2 onto the same number does nothing and would leave the close-on-exec flag set, so in
      // that case the flag is cleared directly.
      if (number == fd)
        fcntl(fd, F_SETFD, 0);
      else
        dup2(fd, number);
    }
    for (const auto& [resource, value] : o.limits) {
      rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      // The exit codes tell the failed step: 125 a limit, 126 the change of directory, 127 the
      // start of the program. They show up as an ordinary `status` in the result.
      if (setrlimit(resource, &limit) != 0) _exit(125);
    }
    if (chdir(r.dir.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // Parent: keep only our ends, so that the ends of the child show as EOF/EIO.
  if (child_in != slave) close(child_in);
  if (child_out != slave && child_out != child_in) close(child_out);
  CloseFd(slave);
  CloseFd(err_pipe.w);
  std::string discard;
  // poll promises room for some bytes, not for all. A blocking write of a large input could stall
  // the pump while the child waits for its own output to be read, and neither would go on. The
  // child's ends are separate and stay blocking.
  if (in_fd >= 0) SetNonBlocking(in_fd);
  if (out_fd >= 0) SetNonBlocking(out_fd);
  SetNonBlocking(err_pipe.r);

  std::atomic<bool> give_up{false}, pump_done{false};
  std::thread pump;
  if (console == Console::kPtyInPipeOut) {
    // Input goes to the master; output comes from the pipe; the master is
    // watched by a second pump only for its input side and its end.
    pump = std::thread([&] {
      std::thread m([&] { Pump(master, true, input, master, -1, &discard, nullptr, &give_up); });
      Pump(-1, false, "", out_fd, err_pipe.r, &r.out, &r.err, &give_up);
      m.join();
    });
  } else {
    pump = std::thread(
        [&] { Pump(in_fd, in_is_master, input, out_fd, err_pipe.r, &r.out, &r.err, &give_up, o.pauses,
                   hang_up.watch >= 0 ? &hang_up : nullptr); });
  }

  // Called while the pump is already serving the child. The child has not been waited for yet, so
  // its pid is still valid for a signal even if it has ended. The time limit below starts when
  // this call returns.
  if (o.while_running) o.while_running(pid, r.dir);

  int wstatus = 0;
  // The console driver ends the program itself when its time is up.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds + (r.on_screen ? 15 : 0));
  for (;;) {
    pid_t w = waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(-pid, SIGKILL);  // the child leads its own session and group
      // Covers the moment before the child has made its own group, when the signal to the group
      // would find nothing.
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The outputs end when the child's last descriptor closes. A descendant
  // that outlives the child keeps them open: after a grace period the harness
  // stops reading and reports it (the child is reaped, so its group id may
  // no longer be ours to signal). On a console window the child is the
  // console driver, whose program has ended before it: the desktop process
  // that Wine may start for the driver's window keeps the driver's standard
  // descriptors, and is no descendant of the program.
  std::thread stopper([&] {
    auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(r.on_screen ? 1 : 5);
    while (!pump_done.load() && std::chrono::steady_clock::now() < grace)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!pump_done.load()) {
      if (!r.on_screen) r.harness_error = "the child's output stayed open after it ended";
      give_up = true;
    }
  });
  // The pump must be joined first: pump_done is set only after that, and the stopper would
  // otherwise sit out its whole grace period. The pump ends when the outputs do or when the
  // stopper gives up, and after the join `out` and `err` can be read without a lock.
  pump.join();
  pump_done = true;
  stopper.join();
  if (closed_master) master = -1;
  CloseFd(master);
  CloseFd(hang_up.watch);
  if (out_fd >= 0 && out_fd != master) close(out_fd);
  close(err_pipe.r);

  if (WIFEXITED(wstatus)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }

  if (r.on_screen) {
    ReadConsoleResult(driver_base, r);
    scratch::Removed(driver_base + ".script");
    scratch::Removed(driver_base + ".result");
  }
  // Before the teardown, which may unmount a file system that holds the new file, and after the
  // child has ended, so that the contents are final.
  Collect(r.dir, "", r);
  if (o.trace) {
    bool ok = false;
    r.trace = ParseTrace(ReadFileBytes(trace_path, &ok));
    // A missing trace is an error of the run, not an empty trace; otherwise a test that expects no
    // calls would pass for the wrong reason.
    if (!ok) r.harness_error = "no trace written";
    unlink(trace_path.c_str());
    scratch::Removed(trace_path);
  }
  if (o.teardown) o.teardown(r.dir);
  if (!o.keep_dir) scratch::RemoveDir(r.dir);
  return r;
}

}  // namespace e2e
