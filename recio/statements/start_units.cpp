// StartUnits: the internal and console units created at start-up.
#include "recio/statements/statement.h"

namespace recio {

// Creates the internal unit and the console unit or units, and registers the
// closing of every unit as exit handler. F6700 when a unit cannot be had.
void StartUnits() {
  RunStatement([] {
    Units& t = Table();
    Current().kind = frame::StatementKind::kNone;
    for (Slot& s : t.slots) s = {kDefaultUnit, nullptr};
    for (int i = 0; i < kSlotCount; ++i) t.handles[i] = {plat::kInvalidHandle, false, false, false};
    for (int i = 0; i < 3; ++i) {
      const frame::StandardHandle& s = frame::Standard(i);
      t.handles[i] = {s.handle, true, s.isChar, s.isPipe};
    }

    t.internal = CreateUnit("internal", 8, kInternal, 0);
    Unit* console = CreateUnit("CON", 3, kConsole, kConsoleBufferSize);
    t.slots[0] = {0, console};
    t.consoleInput = t.consoleOutput = console;
    if (!(StdInput().isChar && StdOutput().isChar)) {
      console->handleEntry = kStdInputEntry;
      Unit* output = CreateUnit("CON", 3, kConsole, kConsoleBufferSize);
      output->handleEntry = kStdOutputEntry;
      t.consoleOutput = output;
    }
    frame::RegisterExitHandler(CloseAllUnits);
  });
}

}  // namespace recio
