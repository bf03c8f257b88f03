/*
 * Keeps a fixed-size list of exit handlers and empties it once, from the end, before the process
 * exits. CreateExitHandlerList has to succeed first; until then RegisterExitHandler returns false.
 */
#include "frame/run_state.h"

namespace frame {

namespace {

constexpr int kExitHandlerCapacity = 32;

struct ExitHandlers {
  void (**handlers)() = nullptr;  // kExitHandlerCapacity entries, from start-up
  int count = 0;
};

ExitHandlers& Handlers() {
  static ExitHandlers list;
  return list;
}

}  // namespace

// Start-up creates the list; false when no memory can be had for it.
bool CreateExitHandlerList() {
  void* block = plat::Allocate(sizeof(void (*)()) * kExitHandlerCapacity);
  if (!block) return false;
  Handlers().handlers = static_cast<void (**)()>(block);
  return true;
}

bool RegisterExitHandler(void (*handler)()) {
  ExitHandlers& list = Handlers();
  if (!list.handlers || list.count == kExitHandlerCapacity) return false;
  list.handlers[list.count++] = handler;
  return true;
}

void ExitRun(int status) {
  RunState& run = Run();
  // The mark is set before the first handler runs, so a handler that calls ExitRun itself skips
  // the list and ends the process at once.
  if (!run.exitInProgress) {
    run.exitInProgress = true;
    ExitHandlers& list = Handlers();
    while (list.count > 0) list.handlers[--list.count]();
  }
  if (run.reportedDuringExit) status = 1;
  plat::ExitProcess(static_cast<uint32_t>(status));
}

}  // namespace frame
