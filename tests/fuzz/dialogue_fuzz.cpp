// The dialogue on arbitrary reply bytes: the program itself runs as a child
// with the bytes as its redirected standard input, in a scratch directory
// that holds a small old file "a". Every run must end in the stop (status 0)
// or in a numbered failure report (status 1); a crash, a sanitizer report, a
// hang or any other status is a finding.
//
// The child cannot be seen by the fuzzer's coverage, so the outcome (the
// prompts met, the status, the failure number) is fed back through extra
// counters, which lets the corpus grow along the dialogue.
//
// Safety: replies name files relative to the scratch directory only, because
// every separator of the input is replaced by '_' before the run. When a
// private mount namespace can be had, the serial device that COM1, AUX and
// LINE open is replaced by the null device inside it; otherwise inputs that
// could name those devices are skipped.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support.h"
#include "tests/support/scratch_cleanup.h"

#ifndef FIXER_BINARY
#define FIXER_BINARY "fixer"
#endif

namespace {

constexpr size_t kMaxInput = 1024;
constexpr int kTimeoutSeconds = 20;
constexpr char kOldFile[] = "first line\r\n  indented  \n\ttab\rdropped\n\x1a" "after\n";
constexpr char kStop[] = "Stop - Program terminated.\r\n\r\n";
constexpr char kReport[] = "\r\nrun-time error F";

__attribute__((section("__libfuzzer_extra_counters"))) uint8_t outcomeCounters[256];

struct Setup {
  std::string binary;
  std::string io;   // standard input, output and error of the child
  std::string run;  // the child's working directory
  bool privateMounts = false;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Makes the calling process's view of the mounts private and puts the null
// device over the serial device. False when the platform refuses.
bool EnterPrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  struct stat st {};
  if (stat("/dev/ttyS0", &st) == 0 && mount("/dev/null", "/dev/ttyS0", nullptr, MS_BIND, nullptr) != 0)
    return false;
  return true;
}

bool ProbePrivateMounts() {
  pid_t pid = fork();
  if (pid == 0) _exit(EnterPrivateMounts() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Slurp(const std::string& name) {
  std::string bytes;
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (ssize_t k; (k = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(k));
  close(fd);
  return bytes;
}

void Put(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fuzz::Fail("cannot write %s", name.c_str());
  close(fd);
}

void ResetRunDirectory() {
  const Setup& s = TheSetup();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(s.run, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  Put(s.run + "/a", std::string(kOldFile, sizeof kOldFile - 1));
}

bool NamesSerialDevice(const std::string& input) {
  std::string lower;
  for (char c : input) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find("com") != std::string::npos || lower.find("aux") != std::string::npos ||
         lower.find("line") != std::string::npos;
}

size_t Count(const std::string& text, const char* what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void Feature(size_t slot) { outcomeCounters[slot % sizeof outcomeCounters]++; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setup& s = TheSetup();
  const char* binary = std::getenv("FIXER_FUZZ_BINARY");
  s.binary = binary && *binary ? binary : FIXER_BINARY;
  char pattern[] = "/dev/shm/fixer-fuzz-dialogue-XXXXXX";
  if (!mkdtemp(pattern)) fuzz::Fail("no scratch directory on /dev/shm");
  scratch::RemoveOnSignal(pattern);
  s.io = std::string(pattern) + "/io";
  s.run = std::string(pattern) + "/run";
  mkdir(s.io.c_str(), 0755);
  mkdir(s.run.c_str(), 0755);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(TheSetup().run).parent_path(), ignored);
  });
  s.privateMounts = ProbePrivateMounts();
  if (!s.privateMounts) std::fprintf(stderr, "dialogue: no private mounts; inputs that name COM1, AUX or LINE are skipped\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = TheSetup();
  if (size > kMaxInput) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  for (char& c : input)
    if (c == '/' || c == '\\') c = '_';
  if (!s.privateMounts && NamesSerialDevice(input)) return 0;

  ResetRunDirectory();
  const std::string in = s.io + "/in", out = s.io + "/out", err = s.io + "/err";
  Put(in, input);

  pid_t pid = fork();
  if (pid < 0) fuzz::Fail("fork failed");
  if (pid == 0) {
    if (s.privateMounts && !EnterPrivateMounts()) _exit(120);
    if (chdir(s.run.c_str()) != 0) _exit(121);
    int fd0 = open(in.c_str(), O_RDONLY);
    int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(122);
    dup2(fd0, 0);
    dup2(fd1, 1);
    dup2(fd2, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    rlimit file{4u << 20, 4u << 20};
    setrlimit(RLIMIT_FSIZE, &file);
    const char* argv[] = {s.binary.c_str(), nullptr};
    const char* envp[] = {"ASAN_OPTIONS=exitcode=86:detect_leaks=0:abort_on_error=0",
                          "UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1", "PATH=/usr/bin:/bin",
                          nullptr};
    execve(s.binary.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(123);
  }

  int status = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > kTimeoutSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      fuzz::Dump("replies", input.data(), input.size());
      fuzz::Fail("the program did not end within %d seconds", kTimeoutSeconds);
    }
    usleep(200);
  }

  const std::string stdoutBytes = Slurp(out), stderrBytes = Slurp(err);
  auto fail = [&](const char* why) {
    fuzz::Dump("replies", input.data(), input.size());
    fuzz::Dump("standard output", stdoutBytes.data(), stdoutBytes.size());
    fuzz::Dump("standard error", stderrBytes.data(), stderrBytes.size());
    fuzz::Fail("%s (wait status 0x%x)", why, status);
  };
  if (!WIFEXITED(status)) fail("the program was ended by a signal");
  const int code = WEXITSTATUS(status);
  if (code >= 120 && code <= 123) fuzz::Fail("the child could not be started (%d)", code);
  if (code == 0) {
    if (stdoutBytes.size() < sizeof kStop - 1 ||
        stdoutBytes.compare(stdoutBytes.size() - (sizeof kStop - 1), sizeof kStop - 1, kStop) != 0)
      fail("status 0 without the stop text at the end of standard output");
    if (!stderrBytes.empty()) fail("status 0 with output on standard error");
  } else if (code == 1) {
    bool numbered = stderrBytes.compare(0, sizeof kReport - 1, kReport) == 0 &&
                    stderrBytes.size() >= sizeof kReport - 1 + 4;
    for (size_t i = 0; numbered && i < 4; ++i) {
      char c = stderrBytes[sizeof kReport - 1 + i];
      numbered = c >= '0' && c <= '9';
    }
    if (!numbered) fail("status 1 without a numbered failure report on standard error");
    Feature(16 + std::strtoul(stderrBytes.c_str() + sizeof kReport - 1, nullptr, 10) % 97);
  } else {
    fail("the program ended with a status other than 0 and 1");
  }

  // The outcome as coverage: how often each prompt came, and how it ended.
  static const char* kPrompts[] = {"Name of file to fix", "Name of new file", "Overwrite file", "Record length",
                                   "File name missing"};
  for (size_t p = 0; p < 5; ++p) Feature(128 + p * 16 + std::min<size_t>(Count(stdoutBytes, kPrompts[p]), 15));
  Feature(static_cast<size_t>(code));
  Feature(8 + std::min<size_t>(Slurp(s.run + "/a").size() != sizeof kOldFile - 1, 1));
  return 0;
}
