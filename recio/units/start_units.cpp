// StartUnits: the internal and console units created at start-up, and the layer's state.
#include <cstring>
#include <new>

#include "recio/units/unit.h"

namespace recio {

// The layer's state, reached through Table, Current and LastPlatformFailure.
Units g_units;
Statement g_statement;
PlatformFailure g_platformFailure;

Unit* CreateUnit(const char* name, size_t nameLength, int32_t kind, int32_t bufferSize) {
  void* record = plat::Allocate(sizeof(Unit));
  if (!record) RaiseRunError(6700);
  Unit* u = new (record) Unit{};
  u->name = static_cast<char*>(plat::Allocate(nameLength + 1));
  u->buffer = bufferSize > 0 ? static_cast<char*>(plat::Allocate(static_cast<size_t>(bufferSize) + 1))
                             : nullptr;
  if (!u->name || (bufferSize > 0 && !u->buffer)) {
    ReleaseUnit(u);
    RaiseRunError(6700);
  }
  std::memcpy(u->name, name, nameLength);
  u->name[nameLength] = '\0';
  u->kind = kind;
  u->bufferSize = bufferSize;
  u->next = 0;
  u->last = -1;
  u->action = kActionReadWrite;
  u->share = 2;
  return u;
}

void ReleaseUnit(Unit* u) {
  if (!u) return;
  plat::Free(u->name);
  plat::Free(u->buffer);
  plat::Free(u);
}

// Creates the internal unit and the console unit or units, and registers the
// closing of every unit as exit handler. F6700 when a unit cannot be had.
void StartUnits() {
  RunStatement([] {
    Units& t = Table();
    frame::SetStatementKind(frame::StatementKind::kNone);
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
