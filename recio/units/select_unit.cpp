// SelectUnit: the unit a statement's unit number stands for.
#include "recio/units/unit.h"

namespace recio {

namespace {

// The console unit of a direction; with two console units it goes into the
// console slot, the one shared unit takes the handle entry of the direction.
Unit* ConsoleUnit(Direction direction) {
  Units& t = Table();
  Unit* u = direction == Direction::kInput ? t.consoleInput : t.consoleOutput;
  if (SharedConsole())
    u->handleEntry = direction == Direction::kInput ? kStdInputEntry : kStdOutputEntry;
  else
    t.slots[0].unit = u;
  return u;
}

// The unit connected to the number; null for none.
Unit* FindInSlots(int32_t number) {
  Units& t = Table();
  for (int i = 1; i <= t.highestSlot; ++i)
    if (t.slots[i].unit && t.slots[i].number == number) return t.slots[i].unit;
  return nullptr;
}

// The unit chosen for a number from what its search of the slots found (null
// for nothing): the unit found, unless it is an alias of the console; the
// console unit of the direction for an alias, for 0 and the asterisk unit;
// the console's input or output unit for 5 and 6. Null: no unit.
Unit* ChooseUnit(Unit* found, int32_t number, Direction direction) {
  Unit* chosen = nullptr;
  if (found && !(found->flags & flag::kConsoleAlias))
    chosen = found;
  else if (found || number == 0 || number == kDefaultUnit)
    chosen = ConsoleUnit(direction);
  else if (number == 5)
    chosen = ConsoleUnit(Direction::kInput);
  else if (number == 6)
    chosen = ConsoleUnit(Direction::kOutput);
  if (!chosen) return nullptr;
  chosen->lastFailure = 0;
  Current().unit = chosen;
  return chosen;
}

}  // namespace

Unit* SelectUnit(int32_t number, Direction direction) {
  return ChooseUnit(FindInSlots(number), number, direction);
}

}  // namespace recio
