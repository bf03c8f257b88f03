#include "recio/unit.h"

namespace recio {

namespace {

// The console unit of a direction; with two console units it goes into the
// console slot, the one shared unit takes the handle of the direction.
Unit* ConsoleUnit(Direction direction) {
  Units& t = Table();
  Unit* u = direction == Direction::kInput ? t.consoleInput : t.consoleOutput;
  if (SharedConsole())
    u->handle = direction == Direction::kInput ? 0 : 1;
  else
    t.slots[0].unit = u;
  return u;
}

}  // namespace

Unit* SelectUnit(int32_t number, Direction direction) {
  Units& t = Table();
  Unit* chosen = nullptr;
  Slot* found = nullptr;
  for (int i = 1; i <= t.highestSlot; ++i) {
    if (t.slots[i].unit && t.slots[i].number == number) {
      found = &t.slots[i];
      break;
    }
  }
  if (found && !(found->unit->flags & flag::kConsoleAlias))
    chosen = found->unit;
  else if (found || number == 0 || number == kDefaultUnit)
    chosen = ConsoleUnit(direction);
  else if (number == 5)
    chosen = ConsoleUnit(Direction::kInput);
  else if (number == 6)
    chosen = ConsoleUnit(Direction::kOutput);
  if (!chosen) return nullptr;
  chosen->lastFailure = 0;
  Current().current = chosen;
  return chosen;
}

}  // namespace recio
