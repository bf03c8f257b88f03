#include "tests/support/child_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace child_run {

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The calls of RunInChild made by the current test, and what they gave.
struct History {
  std::string test;  // full name of the test they belong to
  size_t calls = 0;
  std::vector<End> ends;
};

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

History& CurrentHistory() {
  static History history;
  std::string test = CurrentTestName();
  if (history.test != test) {
    history = History();
    history.test = test;
  }
  return history;
}

End Collect(const std::string& dir, int status) {
  End e;
  e.status = status;
  e.out = ReadBytes(dir + "/.stdout");
  e.err = ReadBytes(dir + "/.stderr");
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;
    e.files[name] = ReadBytes(entry.path().string());
  }
  return e;
}

#ifdef _WIN32

// A child started by RunInChild: the call to run the piece at (counted from
// 0 in its test), its directory, and what the calls before it gave.
struct ChildSettings {
  bool active = false;
  size_t index = 0;
  std::string dir;
  std::vector<End> replay;
};

ChildSettings& Child() {
  static ChildSettings settings;
  return settings;
}

const char kChildVariable[] = "FIXER_TEST_CHILD";

// The ends of earlier calls, for the child: length-prefixed fields.
void Put(std::string& s, const std::string& field) {
  s += std::to_string(field.size());
  s += ':';
  s += field;
}

bool Get(const std::string& s, size_t& i, std::string* field) {
  size_t colon = s.find(':', i);
  if (colon == std::string::npos) return false;
  size_t n = std::strtoull(s.c_str() + i, nullptr, 10);
  if (colon + 1 + n > s.size()) return false;
  *field = s.substr(colon + 1, n);
  i = colon + 1 + n;
  return true;
}

std::string Encode(const std::vector<End>& ends) {
  std::string s;
  for (const End& e : ends) {
    Put(s, std::to_string(e.status));
    Put(s, e.out);
    Put(s, e.err);
    Put(s, std::to_string(e.files.size()));
    for (const auto& [name, bytes] : e.files) {
      Put(s, name);
      Put(s, bytes);
    }
  }
  return s;
}

std::vector<End> Decode(const std::string& s) {
  std::vector<End> ends;
  size_t i = 0;
  std::string status, count, name, bytes;
  while (i < s.size()) {
    End e;
    if (!Get(s, i, &status) || !Get(s, i, &e.out) || !Get(s, i, &e.err) || !Get(s, i, &count)) break;
    e.status = std::atoi(status.c_str());
    for (size_t n = std::strtoull(count.c_str(), nullptr, 10); n > 0; --n) {
      if (!Get(s, i, &name) || !Get(s, i, &bytes)) return ends;
      e.files[name] = bytes;
    }
    ends.push_back(e);
  }
  return ends;
}

// Ends the child of a test that finished without reaching its call again.
class UnreachedCall : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::fprintf(stderr, "child_run: the test did not reach call %zu again\n", Child().index);
    std::fflush(stderr);
    ExitProcess(99);
  }
};

HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets an environment variable (nullptr: removes it) and returns its former
// value (nullptr: it had none).
std::unique_ptr<std::string> Swap(const char* name, const char* value) {
  std::unique_ptr<std::string> old;
  char buffer[4096];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) old = std::make_unique<std::string>(buffer, n);
  SetEnvironmentVariableA(name, value);
  return old;
}

// Starts this program again for the current test with its standard handles
// on the directory's files, and waits for its exit code. The test is chosen
// through the environment, so that the child's command line is the program's
// name alone, as a run's would be.
int StartChild(const std::string& dir, size_t index, const std::vector<End>& before) {
  const std::string replay = dir + "/.replay";
  WriteBytes(replay, Encode(before));
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return -1;
  std::string command = "\"" + std::string(self) + "\"";

  HANDLE in = OpenInherited(dir + "/.stdin", false);
  HANDLE out = OpenInherited(dir + "/.stdout", true);
  HANDLE err = OpenInherited(dir + "/.stderr", true);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const std::string settings = std::to_string(index) + "|" + dir + "|" + replay;
  SetEnvironmentVariableA(kChildVariable, settings.c_str());
  std::unique_ptr<std::string> filter = Swap("GTEST_FILTER", CurrentTestName().c_str());
  // Wine has been seen to refuse a start now and then on a busy machine; the
  // start is not what the tests are about, so it is tried a few times.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                             &process);
    if (!started) error = GetLastError();
  }
  SetEnvironmentVariableA(kChildVariable, nullptr);
  SetEnvironmentVariableA("GTEST_FILTER", filter ? filter->c_str() : nullptr);
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!started) {
    std::fprintf(stderr, "child_run: CreateProcess failed with %lu\n", error);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

#endif  // _WIN32

}  // namespace

void PrepareProcess() {
#ifdef _WIN32
  char settings[4096];
  DWORD n = GetEnvironmentVariableA(kChildVariable, settings, sizeof settings);
  if (n == 0 || n >= sizeof settings) return;
  SetEnvironmentVariableA(kChildVariable, nullptr);
  SetEnvironmentVariableA("GTEST_FILTER", nullptr);
  std::string text(settings, n);
  size_t bar1 = text.find('|'), bar2 = text.rfind('|');
  ChildSettings& child = Child();
  child.active = true;
  child.index = std::strtoull(text.c_str(), nullptr, 10);
  child.dir = text.substr(bar1 + 1, bar2 - bar1 - 1);
  child.replay = Decode(ReadBytes(text.substr(bar2 + 1)));
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new UnreachedCall);
#endif
}

End RunInChild(const std::function<void()>& piece, const std::map<std::string, std::string>& files,
               const std::string& input) {
  History& history = CurrentHistory();
  [[maybe_unused]] const size_t index = history.calls++;
#ifdef _WIN32
  ChildSettings& child = Child();
  if (child.active) {
    if (index < child.index && index < child.replay.size()) return child.replay[index];
    if (index == child.index) {
      SetCurrentDirectoryA(child.dir.c_str());
      piece();
      ExitProcess(0);
    }
    return End{};
  }
#endif

  const std::string dir = scratch::MakeDir("child-run");
  for (const auto& [name, bytes] : files) WriteBytes(dir + "/" + name, bytes);
  WriteBytes(dir + "/.stdin", input);

#ifdef _WIN32
  const int status = StartChild(dir, index, history.ends);
#else
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    int in = open(".stdin", O_RDONLY);
    int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // Only the three standard descriptors stay open, as when a run starts;
    // the test runner's own are not the piece's.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    piece();
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
#endif

  End end = Collect(dir, status);
  scratch::RemoveDir(dir);
  history.ends.push_back(end);
  return end;
}

}  // namespace child_run
