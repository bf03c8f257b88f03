#include <cstring>

#include "frame/frame.h"

namespace frame {

bool CreateExitHandlerList();                // exit_run.cpp
void ReportProcessorFault(plat::Fault fault);  // startup_failure.cpp

namespace {

struct Startup {
  StandardHandle standard[3] = {};
  const char** arguments = nullptr;
  int argumentCount = 0;
  char* environment = nullptr;  // the copy of the environment strings (see CopyEnvironment)
};

Startup& State() {
  static Startup state;
  return state;
}

void SetUpStandardHandles() {
  static constexpr plat::StdHandle kWhich[3] = {plat::StdHandle::kInput, plat::StdHandle::kOutput,
                                                plat::StdHandle::kError};
  for (int i = 0; i < 3; ++i) {
    plat::Handle h = plat::GetStdHandle(kWhich[i]);
    plat::FileType type = plat::StdHandleType(kWhich[i]);
    State().standard[i] = {h, type == plat::FileType::kChar, type == plat::FileType::kPipe};
  }
}

bool SplitCommandLine(const char* line) {
  int count = SplitArguments(line, nullptr, nullptr);
  size_t textSize = std::strlen(line) + 1 + static_cast<size_t>(count);
  void* block = plat::Allocate(sizeof(const char*) * (static_cast<size_t>(count) + 1) + textSize);
  if (!block) return false;
  const char** vector = static_cast<const char**>(block);
  char* text = reinterpret_cast<char*>(vector + count + 1);
  SplitArguments(line, text, vector);
  vector[count] = nullptr;
  State().arguments = vector;
  State().argumentCount = count;
  return true;
}

// Start-up copies the environment block as it found it. Nothing reads the
// copy: the full-path conversion asks the platform's table, which it also
// changes. The copy is kept because it is a start-up step that can fail: a
// process too short of memory for it ends with R6009 before any unit exists.
bool CopyEnvironment(const char* strings) {
  size_t size = 0;
  while (strings[size]) size += std::strlen(strings + size) + 1;
  ++size;
  char* copy = static_cast<char*>(plat::Allocate(size));
  if (!copy) return false;
  std::memcpy(copy, strings, size);
  State().environment = copy;
  return true;
}

}  // namespace

const StandardHandle& Standard(int which) { return State().standard[which]; }

int ArgumentCount() { return State().argumentCount; }

const char* Argument(int index) {
  return index >= 0 && index < State().argumentCount ? State().arguments[index] : nullptr;
}

void StartRun(void (*startUnits)(), void (*entry)()) {
  plat::SetFaultHandler(ReportProcessorFault);
  SetUpStandardHandles();

  // The platform gives no command line or environment when it has no memory
  // for them: the same start-up failures as no memory for their copies here.
  // Each is taken at its own step, so that the failures come in step order.
  const char* commandLine = plat::GetCommandLine();
  if (!commandLine) StartupFailure(StartupError::kR6008);
  char moduleName[4096];
  if (!*commandLine) {
    if (plat::GetModuleFileName(moduleName, sizeof moduleName) == 0) moduleName[0] = '\0';
    commandLine = moduleName;
  }
  if (!SplitCommandLine(commandLine)) StartupFailure(StartupError::kR6008);
  const char* environment = plat::GetEnvironmentStrings();
  if (!environment || !CopyEnvironment(environment)) StartupFailure(StartupError::kR6009);
  // What the end of a run needs: the exit-handler list, and the room that a
  // raise of a failure takes when the heap is out.
  if (!CreateExitHandlerList() || !SetAsideRaiseRoom()) StartupFailure(StartupError::kR6024);

  startUnits();
  entry();
  ExitRun(0);
}

}  // namespace frame
