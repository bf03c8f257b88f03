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
#include <cerrno>
#include <cstring>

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

// No parent passes a table of handles on POSIX.
FileType StdHandleType(StdHandle which) { return GetFileType(GetStdHandle(which)); }

// ---- Current directory and drives -------------------------------------------

// The path is taken straight into OUT, behind its "C:", so that no path-sized
// buffer sits on the stack: start-up runs this under whatever stack limit the
// process was given.
uint32_t GetCurrentDirectory(char* out, uint32_t cap) {
  if (cap < 4) return detail::FailLength(err::kInsufficientBuffer);
  if (!getcwd(out + 2, cap - 2)) {
    if (errno == ERANGE) return detail::FailLength(err::kInsufficientBuffer);
    return detail::FailLengthFromErrno();
  }
  const size_t n = std::strlen(out + 2);
  out[0] = 'C';
  out[1] = ':';
  for (size_t i = 2; i < 2 + n; ++i)
    if (out[i] == '/') out[i] = '\\';
  return static_cast<uint32_t>(2 + n);  // "C:" and the path, '/' alone giving "C:\"
}

uint32_t GetLogicalDrives() { return 1u << ('C' - 'A'); }

// ---- Environment table --------------------------------------------------------
//
// Invariant: every entry is "NAME=value"; the name runs up to the first '='
// after its first character, so "=C:=C:\work" has the name "=C:". The block
// handed out by GetEnvironmentStrings is rebuilt after a change. The process
// environment itself is never changed (POSIX cannot hold "=C:"). All of it
// lives on the layer's heap, so that a lack of memory is a failed call (code
// 8), never an exception, and the seam can fail each allocation.

namespace {

struct Environment {
  bool built = false;
  char** entries = nullptr;  // `count` entries, each its own block
  size_t count = 0;
  size_t capacity = 0;
  char* block = nullptr;  // the entries, each with its NUL, then an empty string
  bool blockStale = true;
};

Environment& Env() {
  static Environment env;
  return env;
}

size_t NameLength(const char* entry) {
  const char* eq = entry[0] ? std::strchr(entry + 1, '=') : nullptr;
  return eq ? static_cast<size_t>(eq - entry) : std::strlen(entry);
}

bool NameIs(const char* entry, const char* name, size_t length) {
  return NameLength(entry) == length && EqualIgnoringCase(entry, name, length);
}

// The index of the entry named `name`, or -1.
long FindEntry(const char* name) {
  const size_t length = std::strlen(name);
  Environment& env = Env();
  for (size_t i = 0; i < env.count; ++i)
    if (NameIs(env.entries[i], name, length)) return static_cast<long>(i);
  return -1;
}

// A name may start with '=' but holds none after that.
bool ValidName(const char* name) { return name && *name && !std::strchr(name + 1, '='); }

// "name=value" (value null: `name` is a whole entry) in a block of its own.
char* NewEntry(const char* name, const char* value) {
  const size_t n = std::strlen(name), v = value ? std::strlen(value) : 0;
  char* entry = static_cast<char*>(Allocate(n + (value ? 1 + v : 0) + 1));
  if (!entry) return nullptr;
  std::memcpy(entry, name, n);
  if (value) {
    entry[n] = '=';
    std::memcpy(entry + n + 1, value, v);
  }
  entry[n + (value ? 1 + v : 0)] = '\0';
  return entry;
}

// Appends an entry of its own block; on failure the entry is freed.
bool AddEntry(char* entry) {
  Environment& env = Env();
  if (!entry) return false;
  if (env.count == env.capacity) {
    const size_t capacity = env.capacity ? 2 * env.capacity : 64;
    void* grown = Reallocate(env.entries, capacity * sizeof(char*));
    if (!grown) {
      Free(entry);
      return false;
    }
    env.entries = static_cast<char**>(grown);
    env.capacity = capacity;
  }
  env.entries[env.count++] = entry;
  env.blockStale = true;
  return true;
}

void DropEnvironment() {
  Environment& env = Env();
  for (size_t i = 0; i < env.count; ++i) Free(env.entries[i]);
  Free(env.entries);
  Free(env.block);
  env = Environment{};
}

// False (code 8) when memory ran out; nothing is kept then, and the next call
// that needs the table tries again.
bool BuildEnvironment() {
  DropEnvironment();
  // The directory's buffer from the heap, not the stack (see GetCurrentDirectory).
  constexpr uint32_t kCwdCap = PATH_MAX + 3;
  char* cwd = static_cast<char*>(Allocate(kCwdCap));
  bool ok = cwd != nullptr;
  if (ok && GetCurrentDirectory(cwd, kCwdCap) != 0) ok = AddEntry(NewEntry("=C:", cwd));
  Free(cwd);
  for (char** p = environ; ok && p && *p; ++p) {
    if (std::strncmp(*p, "=C:=", 4) == 0 || (*p)[0] == '\0') continue;
    ok = AddEntry(NewEntry(*p, nullptr));
  }
  if (!ok) {
    DropEnvironment();
    return FailWith(err::kNotEnoughMemory);
  }
  Env().built = true;
  return true;
}

bool BuiltEnv() { return Env().built || BuildEnvironment(); }

}  // namespace

// A variable with an empty value reads as length 0 with LastError untouched,
// as on Win32; an absent one leaves 203, a buffer too small 122.
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t cap) {
  if (!BuiltEnv()) return 0;
  const long at = ValidName(name) ? FindEntry(name) : -1;
  if (at < 0) return detail::FailLength(err::kEnvVarNotFound);
  const char* entry = Env().entries[at];
  const size_t size = std::strlen(entry);
  const size_t start = std::min(NameLength(entry) + 1, size);
  const size_t n = size - start;
  if (n + 1 > cap) return detail::FailLength(err::kInsufficientBuffer);
  std::memcpy(out, entry + start, n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A null value deletes the variable (deleting an absent one succeeds); an
// empty value keeps it with an empty value. Without memory for the new entry
// the table stays as it was (code 8).
bool SetEnvironmentVariable(const char* name, const char* value) {
  if (!BuiltEnv()) return false;
  if (!ValidName(name)) return FailWith(err::kInvalidParameter);
  Environment& env = Env();
  const long at = FindEntry(name);
  if (!value) {
    if (at >= 0) {
      Free(env.entries[at]);
      std::memmove(env.entries + at, env.entries + at + 1, (env.count - static_cast<size_t>(at) - 1) * sizeof(char*));
      --env.count;
    }
  } else if (at >= 0) {
    char* entry = NewEntry(name, value);
    if (!entry) return false;
    Free(env.entries[at]);
    env.entries[at] = entry;
  } else if (!AddEntry(NewEntry(name, value))) {
    return false;
  }
  env.blockStale = true;
  return true;
}

// Null (code 8) when memory for the table or the block ran out.
const char* GetEnvironmentStrings() {
  if (!BuiltEnv()) return nullptr;
  Environment& env = Env();
  if (env.blockStale) {
    size_t size = 1;  // the empty string that ends the block
    for (size_t i = 0; i < env.count; ++i) size += std::strlen(env.entries[i]) + 1;
    char* block = static_cast<char*>(Allocate(size));
    if (!block) return nullptr;
    char* at = block;
    for (size_t i = 0; i < env.count; ++i) {
      const size_t n = std::strlen(env.entries[i]) + 1;
      std::memcpy(at, env.entries[i], n);
      at += n;
    }
    *at = '\0';
    Free(env.block);
    env.block = block;
    env.blockStale = false;
  }
  return env.block;
}

// ---- Command line ----------------------------------------------------------------

namespace {

struct Arguments {
  int count = 0;
  char** values = nullptr;
  char* line = nullptr;  // built once, on the layer's heap
};

Arguments& Args() {
  static Arguments args;
  return args;
}

// Takes the bytes of the line, or only counts them while `text` is null.
struct LineSink {
  char* text;
  size_t at = 0;
  void Put(char c) {
    if (text) text[at] = c;
    ++at;
  }
  void Repeat(char c, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(c);
  }
};

// The splitter takes the first argument up to its first byte outside
// 0x21..0x7F and gives quotes no meaning there, so argv[0] is cut at that byte
// and never quoted.
void PutProgramName(LineSink& line, const char* name) {
  size_t start = line.at;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p >= 0x21 && *p <= 0x7F; ++p)
    line.Put(static_cast<char>(*p));
  if (line.at == start)
    for (const char* p = "fixer"; *p; ++p) line.Put(*p);
}

// Quotes an argument so that the splitter gives it back: inside quotes a run of
// backslashes is doubled when a quote (literal or closing) follows it, and a
// literal quote is escaped as \" ; other backslashes stay as they are.
void PutArgument(LineSink& line, const char* arg) {
  if (*arg && !std::strpbrk(arg, " \t\"")) {
    for (const char* p = arg; *p; ++p) line.Put(*p);
    return;
  }
  line.Put('"');
  for (const char* p = arg;; ++p) {
    size_t slashes = 0;
    for (; *p == '\\'; ++p) ++slashes;
    if (!*p) {
      line.Repeat('\\', 2 * slashes);
      break;
    }
    line.Repeat('\\', *p == '"' ? 2 * slashes + 1 : slashes);
    line.Put(*p);
  }
  line.Put('"');
}

void PutCommandLine(LineSink& line) {
  const Arguments& args = Args();
  PutProgramName(line, args.count > 0 ? args.values[0] : nullptr);
  for (int i = 1; i < args.count; ++i) {
    line.Put(' ');
    PutArgument(line, args.values[i] ? args.values[i] : "");
  }
  line.Put('\0');
}

}  // namespace

// Null (code 8) when there is no memory for the line; a later call tries again.
const char* GetCommandLine() {
  Arguments& args = Args();
  if (!args.line) {
    LineSink count{nullptr};
    PutCommandLine(count);
    char* text = static_cast<char*>(Allocate(count.at));
    if (!text) return nullptr;
    LineSink line{text};
    PutCommandLine(line);
    args.line = text;
  }
  return args.line;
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
// The handler runs on an alternate stack, because a stack overflow leaves no
// room on the stack itself. The stack comes from the heap at start-up, not
// from static data, so that the program starts under a tight data limit; when
// the heap cannot give it, a stack overflow has the default action. A SIGSEGV
// counts as a stack overflow only when its address lies in the main thread's
// stack region: from the deepest address the stack limit allows (and its guard
// gap) up to the address InitProcess saw. Any other SIGSEGV is a real fault
// and gets its default action.

namespace {

FaultHandler faultHandler = nullptr;
uintptr_t stackLow = 0;   // lowest address counted as the stack (guard gap included)
uintptr_t stackHigh = 0;  // an address near the top of the main thread's stack
constexpr size_t kAlternateStackSize = 64 * 1024;
void* alternateStack = nullptr;  // the heap block the handler runs on, held for the whole run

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
  if (!alternateStack) alternateStack = os::Allocate(kAlternateStackSize);
  if (alternateStack) {
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = kAlternateStackSize;
    sigaltstack(&stack, nullptr);
  }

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
  Free(args.line);
  args.line = nullptr;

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
