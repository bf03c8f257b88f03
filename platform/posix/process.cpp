// Process services: start-up, standard handles, command line, environment
// table, current directory, drives, module name, exit and processor faults.
//
// Map of this file:
//   standard handles               descriptors 0, 1 and 2, a closed one held
//   current directory and drives   "C:" + getcwd with '\' separators
//   environment table              the layer's own copy of environ plus "=C:"
//   command line                   argv joined, quoted for the run-time's splitter
//   processor faults               SIGFPE / SIGSEGV on an alternate signal stack
//   InitProcess, ExitProcess
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

extern char** environ;

namespace plat {

using detail::FailWith;

// ---- Standard handles ---------------------------------------------------------

// A standard descriptor that is closed when the process starts is a missing
// standard handle: its number is held by a stand-in for the whole run, so
// that no file opened later becomes descriptor 0, 1 or 2, and GetStdHandle
// gives the invalid handle, on which every call fails with 6.

namespace {

bool missingStandard[3] = {};

// The stand-in is /dev/null, or the root directory where there is none; the
// layer never reads or writes it.
void HoldMissingStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int standIn = detail::RetryInterrupted([] { return open("/dev/null", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (standIn == -1) standIn = detail::RetryInterrupted([] { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (standIn != fd && standIn != -1) {  // the lower descriptors are open, so the open took fd itself
      dup2(standIn, fd);
      close(standIn);
    }
    missingStandard[fd] = true;
  }
}

}  // namespace

Handle GetStdHandle(StdHandle which) {
  const int fd = which == StdHandle::kInput ? STDIN_FILENO : which == StdHandle::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  return missingStandard[fd] ? kInvalidHandle : fd;
}

// ---- Current directory and drives -------------------------------------------

uint32_t GetCurrentDirectory(char* out, uint32_t cap) {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) return detail::FailLengthFromErrno();
  const size_t n = std::strlen(path);
  const size_t shown = 2 + n;  // "C:" and the path, '/' alone giving "C:\"
  if (shown + 1 > cap) return detail::FailLength(err::kInsufficientBuffer);
  out[0] = 'C';
  out[1] = ':';
  for (size_t i = 0; i < n; ++i) out[2 + i] = path[i] == '/' ? '\\' : path[i];
  out[shown] = '\0';
  return static_cast<uint32_t>(shown);
}

uint32_t GetLogicalDrives() { return 1u << ('C' - 'A'); }

// ---- Environment table --------------------------------------------------------
//
// Invariant: every entry is "NAME=value"; the name runs up to the first '='
// after its first character, so "=C:=C:\work" has the name "=C:". The block
// handed out by GetEnvironmentStrings is rebuilt after a change. The process
// environment itself is never changed (POSIX cannot hold "=C:").

namespace {

struct Environment {
  bool built = false;
  std::vector<std::string> entries;
  std::string block;  // the entries, each with its NUL, then an empty string
  bool blockStale = true;
};

Environment& Env() {
  static Environment env;
  return env;
}

size_t NameLength(const std::string& entry) {
  size_t eq = entry.find('=', 1);
  return eq == std::string::npos ? entry.size() : eq;
}

bool NameIs(const std::string& entry, const char* name, size_t length) {
  return NameLength(entry) == length && EqualIgnoringCase(entry.data(), name, length);
}

std::string* FindEntry(const char* name) {
  const size_t length = std::strlen(name);
  for (std::string& entry : Env().entries)
    if (NameIs(entry, name, length)) return &entry;
  return nullptr;
}

// A name may start with '=' but holds none after that.
bool ValidName(const char* name) { return name && *name && !std::strchr(name + 1, '='); }

void BuildEnvironment() {
  Environment& env = Env();
  env.entries.clear();
  char cwd[PATH_MAX + 3];
  if (GetCurrentDirectory(cwd, sizeof cwd) != 0) env.entries.push_back(std::string("=C:=") + cwd);
  for (char** p = environ; p && *p; ++p) {
    if (std::strncmp(*p, "=C:=", 4) == 0 || (*p)[0] == '\0') continue;
    env.entries.emplace_back(*p);
  }
  env.built = true;
  env.blockStale = true;
}

Environment& BuiltEnv() {
  if (!Env().built) BuildEnvironment();
  return Env();
}

}  // namespace

// A variable with an empty value reads as length 0 with LastError untouched,
// as on Win32; an absent one leaves 203, a buffer too small 122.
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t cap) {
  BuiltEnv();
  const std::string* entry = ValidName(name) ? FindEntry(name) : nullptr;
  if (!entry) return detail::FailLength(err::kEnvVarNotFound);
  const size_t start = std::min(NameLength(*entry) + 1, entry->size());
  const size_t n = entry->size() - start;
  if (n + 1 > cap) return detail::FailLength(err::kInsufficientBuffer);
  std::memcpy(out, entry->data() + start, n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A null value deletes the variable (deleting an absent one succeeds); an
// empty value keeps it with an empty value.
bool SetEnvironmentVariable(const char* name, const char* value) {
  Environment& env = BuiltEnv();
  if (!ValidName(name)) return FailWith(err::kInvalidParameter);
  std::string* entry = FindEntry(name);
  if (!value) {
    if (entry) env.entries.erase(env.entries.begin() + (entry - env.entries.data()));
  } else if (entry) {
    *entry = std::string(name) + "=" + value;
  } else {
    env.entries.push_back(std::string(name) + "=" + value);
  }
  env.blockStale = true;
  return true;
}

const char* GetEnvironmentStrings() {
  Environment& env = BuiltEnv();
  if (env.blockStale) {
    env.block.clear();
    for (const std::string& entry : env.entries) {
      env.block += entry;
      env.block += '\0';
    }
    env.block += '\0';  // the empty string that ends the block
    env.blockStale = false;
  }
  return env.block.c_str();
}

// ---- Command line ----------------------------------------------------------------

namespace {

struct Arguments {
  int count = 0;
  char** values = nullptr;
  std::string line;
  bool built = false;
};

Arguments& Args() {
  static Arguments args;
  return args;
}

// The splitter takes the first argument up to its first byte outside
// 0x21..0x7F and gives quotes no meaning there, so argv[0] is cut at that byte
// and never quoted.
void AppendProgramName(std::string& line, const char* name) {
  size_t start = line.size();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p >= 0x21 && *p <= 0x7F; ++p)
    line += static_cast<char>(*p);
  if (line.size() == start) line += "fixer";
}

// Quotes an argument so that the splitter gives it back: inside quotes a run of
// backslashes is doubled when a quote (literal or closing) follows it, and a
// literal quote is escaped as \" ; other backslashes stay as they are.
void AppendArgument(std::string& line, const char* arg) {
  if (*arg && !std::strpbrk(arg, " \t\"")) {
    line += arg;
    return;
  }
  line += '"';
  for (const char* p = arg;; ++p) {
    size_t slashes = 0;
    for (; *p == '\\'; ++p) ++slashes;
    if (!*p) {
      line.append(2 * slashes, '\\');
      break;
    }
    if (*p == '"') {
      line.append(2 * slashes + 1, '\\');
    } else {
      line.append(slashes, '\\');
    }
    line += *p;
  }
  line += '"';
}

}  // namespace

const char* GetCommandLine() {
  Arguments& args = Args();
  if (!args.built) {
    args.line.clear();
    AppendProgramName(args.line, args.count > 0 ? args.values[0] : nullptr);
    for (int i = 1; i < args.count; ++i) {
      args.line += ' ';
      AppendArgument(args.line, args.values[i] ? args.values[i] : "");
    }
    args.built = true;
  }
  return args.line.c_str();
}

uint32_t GetModuleFileName(char* out, uint32_t cap) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n == -1) return detail::FailLengthFromErrno();
  if (static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) + 1 > cap)
    return detail::FailLength(err::kInsufficientBuffer);
  std::memcpy(out, path, static_cast<size_t>(n));
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

// ---- Processor faults ------------------------------------------------------------
//
// The handler runs on a static alternate stack, because a stack overflow leaves
// no room on the stack itself. A SIGSEGV counts as a stack overflow only when
// its address lies in the main thread's stack region: from the deepest address
// the stack limit allows (and its guard gap) up to the address InitProcess saw.
// Any other SIGSEGV is a real fault and gets its default action.

namespace {

FaultHandler faultHandler = nullptr;
uintptr_t stackLow = 0;   // lowest address counted as the stack (guard gap included)
uintptr_t stackHigh = 0;  // an address near the top of the main thread's stack
alignas(16) char alternateStack[64 * 1024];

constexpr uintptr_t kGuardGap = 1u << 20;               // Linux keeps 1 MiB below the stack
constexpr uintptr_t kUnlimitedStack = uintptr_t{1} << 32;  // what "unlimited" is taken to mean

void MarkStackRegion(uintptr_t top) {
  rlimit limit{};
  uintptr_t size = kUnlimitedStack;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
    size = static_cast<uintptr_t>(limit.rlim_cur);
  stackHigh = top;
  stackLow = top > size + kGuardGap ? top - size - kGuardGap : 0;
}

bool InStackRegion(const void* address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  return a >= stackLow && a < stackHigh;
}

void OnProcessorFault(int signal, siginfo_t* info, void*) {
  if (FaultHandler handler = faultHandler) {
    if (signal == SIGFPE) handler(Fault::kIntegerDivideByZero);
    if (signal == SIGSEGV && InStackRegion(info->si_addr)) handler(Fault::kStackOverflow);
  }
  // No handler, a handler that returned, or a fault that is not ours: the
  // default action, delivered as soon as this handler returns.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
}

void InstallFaultHandlers() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action{};
  action.sa_sigaction = OnProcessorFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace

void SetFaultHandler(FaultHandler handler) { faultHandler = handler; }

// ---- Start and exit -----------------------------------------------------------------

void InitProcess(int argc, char** argv) {
  volatile char here = 0;
  MarkStackRegion(reinterpret_cast<uintptr_t>(&here));

  Arguments& args = Args();
  args.count = argc;
  args.values = argv;
  args.built = false;

  // Before anything can open a file.
  HoldMissingStandardHandles();

  // A write to a closed pipe then fails with EPIPE (109), and a write past the
  // file-size limit with EFBIG (112), instead of killing the process. SIGINT,
  // SIGQUIT and SIGTERM keep whatever action they have.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  InstallFaultHandlers();

  BuildEnvironment();
#ifdef FIXER_FAULT_SEAM
  detail::StartSeamFromEnvironment();
#endif
}

void ExitProcess(uint32_t status) { _exit(static_cast<int>(status & 0xFF)); }

}  // namespace plat
