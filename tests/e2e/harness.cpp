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

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <sstream>
#include <atomic>
#include <thread>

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
  if (name.empty() || name[0] == '/') return name;
  char real[PATH_MAX];
  return realpath(name.c_str(), real) ? std::string(real) : name;
}

}  // namespace

const Target& TheTarget() {
  static const Target target = [] {
    Target t;
    const char* program = getenv("FIXER_E2E_PROGRAM");
    const char* seam = getenv("FIXER_E2E_SEAM_PROGRAM");
    t.program = Absolute(program && *program ? program : FIXER_BINARY);
    t.seam_program = Absolute(seam && *seam ? seam : FIXER_SEAM_BINARY);
    std::istringstream words(getenv("FIXER_E2E_LAUNCHER") ? getenv("FIXER_E2E_LAUNCHER") : "");
    for (std::string w; words >> w;) t.launcher.push_back(w);
    t.windows = t.program.size() > 4 && t.program.compare(t.program.size() - 4, 4, ".exe") == 0;
    return t;
  }();
  return target;
}

bool Applies(Console console) {
  return !TheTarget().windows || console == Console::kFile || console == Console::kPipe;
}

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
    case Prompt::kLength: return "Record length (1-10000) ";
  }
  return "";
}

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
      s += first ? "\r\n" : "\r\n\r\n";
      s += PromptText(p);
      first = false;
    }
    switch (end) {
      case End::kStop: s += std::string("\r\n") + kStopText + "\r\n"; break;
      case End::kStopThenCloseFailure: s += std::string("\r\n") + kStopText; break;
      case End::kFailInRead:
      case End::kFailAfterRead: s += "\r\n"; break;
      case End::kInterrupted: break;
    }
  }
  return s;
}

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

int FirstFileHandle(const std::vector<TraceCall>& calls, const std::string& op) {
  for (const auto& c : calls)
    if (c.op == op && c.handle > 2) return c.handle;
  return -1;
}

std::string ReadFileBytes(const std::string& path, bool* ok) {
  std::string s;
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
  return close(fd) == 0;
}

// Wine shows the POSIX root as drive Z: (C: is its own prefix directory).
char RootDrive() { return TheTarget().windows ? 'Z' : 'C'; }

std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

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
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
  return true;
}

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
void Pump(int in_fd, bool in_is_master, std::string input, int out_fd, int err_fd, std::string* out,
          std::string* err, const std::atomic<bool>* give_up, std::vector<size_t> pauses = {}) {
  size_t written = 0;
  size_t next_pause = 0;
  // The end of the bytes that may be written now.
  auto limit = [&]() {
    while (next_pause < pauses.size() && pauses[next_pause] <= written) {
      int queued = 0;
      if (ioctl(in_fd, FIONREAD, &queued) != 0 || queued > 0) return written;
      ++next_pause;
    }
    return next_pause < pauses.size() ? std::min(pauses[next_pause], input.size()) : input.size();
  };
  bool in_open = in_fd >= 0;
  if (in_open && !in_is_master && input.empty()) {
    close(in_fd);
    in_open = false;
  }
  bool out_open = out_fd >= 0, err_open = err_fd >= 0;
  char buf[65536];
  while ((out_open || err_open) && !give_up->load()) {
    pollfd p[3];
    int n = 0, io = -1, ie = -1, ii = -1;
    const size_t until = in_open ? limit() : written;
    const bool waiting = in_open && until == written && written < input.size();
    if (in_open && written < until && in_fd != out_fd) {
      p[n] = {in_fd, POLLOUT, 0};
      ii = n++;
    }
    if (out_open) {
      short ev = POLLIN;
      if (in_open && in_fd == out_fd && written < until) ev |= POLLOUT;
      p[n] = {out_fd, ev, 0};
      io = n++;
    }
    if (err_open) {
      p[n] = {err_fd, POLLIN, 0};
      ie = n++;
    }
    int rc = poll(p, static_cast<nfds_t>(n), waiting ? 2 : 200);
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    auto do_write = [&]() {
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
    if (ii >= 0 && (p[ii].revents & (POLLOUT | POLLERR | POLLHUP))) do_write();
    if (io >= 0 && (p[io].revents & POLLOUT) && in_open) do_write();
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
}

}  // namespace

Result RunFixer(const Options& o) {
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
  if (o.setup) o.setup(r.dir);
  const std::string input = Substitute(o.input, r.dir);

  // Standard input and output of the child.
  int child_in = -1, child_out = -1, in_fd = -1, out_fd = -1;
  bool in_is_master = false;
  int master = -1, slave = -1;
  Pipe out_pipe, err_pipe, in_pipe;
  bool need_pty = o.console == Console::kPty || o.console == Console::kPtyInPipeOut ||
                  o.console == Console::kPipeInPtyOut;
  if (need_pty && !OpenTerminal(&master, &slave)) r.harness_error = "openpty failed";
  if (!err_pipe.Open()) r.harness_error = "pipe failed";
  switch (o.console) {
    case Console::kFile: {
      std::string path = r.dir + "/../" + std::string(strrchr(r.dir.c_str(), '/') + 1) + ".stdin";
      WriteFileBytes(path, input);
      child_in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
      if (o.console == Console::kPipe) {
        out_pipe.Open();
        child_out = out_pipe.w;
        out_fd = out_pipe.r;
      } else {
        child_out = slave;
        out_fd = master;
      }
      break;
    case Console::kPty:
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
    scratch::RemoveDir(r.dir);
    return r;
  }

  // Arguments and environment, prepared before the fork.
  std::vector<std::string> argv_s;
  if (o.binary.empty()) {
    argv_s = TheTarget().launcher;
    argv_s.push_back(o.trace || o.seam ? TheTarget().seam_program : TheTarget().program);
  } else {
    argv_s.push_back(o.binary);
  }
  const std::string trace_path = r.dir + ".trace";
  for (const auto& a : o.args) argv_s.push_back(Substitute(a, r.dir));
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (key == "FIXER_FAULTS" || key == "FIXER_TRACE") continue;
    bool replaced = false;
    for (const auto& [k, v] : o.env) replaced = replaced || k == key;
    if (!replaced) env_s.push_back(kv);
  }
  for (const auto& [k, v] : o.env) {
    env_s.push_back(k + "=" + Substitute(v, r.dir));
  }
  if (o.trace) env_s.push_back("FIXER_TRACE=" + trace_path);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    r.harness_error = "fork failed";
    scratch::RemoveDir(r.dir);
    return r;
  }
  if (pid == 0) {
    setsid();
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    dup2(child_in, 0);
    dup2(child_out, 1);
    dup2(err_pipe.w, 2);
    for (int fd : o.closed) close(fd);
    for (const auto& [resource, value] : o.limits) {
      rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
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
  if (in_fd >= 0) SetNonBlocking(in_fd);
  if (out_fd >= 0) SetNonBlocking(out_fd);
  SetNonBlocking(err_pipe.r);

  std::atomic<bool> give_up{false}, pump_done{false};
  std::thread pump;
  if (o.console == Console::kPtyInPipeOut) {
    // Input goes to the master; output comes from the pipe; the master is
    // watched by a second pump only for its input side and its end.
    pump = std::thread([&] {
      std::thread m([&] { Pump(master, true, input, master, -1, &discard, nullptr, &give_up); });
      Pump(-1, false, "", out_fd, err_pipe.r, &r.out, &r.err, &give_up);
      m.join();
    });
  } else {
    pump = std::thread(
        [&] { Pump(in_fd, in_is_master, input, out_fd, err_pipe.r, &r.out, &r.err, &give_up, o.pauses); });
  }

  if (o.while_running) o.while_running(pid, r.dir);

  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  for (;;) {
    pid_t w = waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(-pid, SIGKILL);  // the child leads its own session and group
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The outputs end when the child's last descriptor closes. A descendant
  // that outlives the child keeps them open: after a grace period the harness
  // stops reading and reports it (the child is reaped, so its group id may
  // no longer be ours to signal).
  std::thread stopper([&] {
    auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pump_done.load() && std::chrono::steady_clock::now() < grace)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!pump_done.load()) {
      r.harness_error = "the child's output stayed open after it ended";
      give_up = true;
    }
  });
  pump.join();
  pump_done = true;
  stopper.join();
  CloseFd(master);
  if (out_fd >= 0 && out_fd != master) close(out_fd);
  close(err_pipe.r);

  if (WIFEXITED(wstatus)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }

  Collect(r.dir, "", r);
  if (o.trace) {
    bool ok = false;
    r.trace = ParseTrace(ReadFileBytes(trace_path, &ok));
    if (!ok) r.harness_error = "no trace written";
    unlink(trace_path.c_str());
  }
  if (o.teardown) o.teardown(r.dir);
  if (!o.keep_dir) scratch::RemoveDir(r.dir);
  return r;
}

}  // namespace e2e
