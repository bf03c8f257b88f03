// PrepareStatementUnit: the unit of a prepared statement selected in full.
#include "recio/statements/statement.h"

namespace recio {

[[gnu::noinline]] Unit* PrepareStatementUnit(PreparedStatement& prepared, int32_t number, Direction direction) {
  Current().unit = nullptr;  // until the selection finds one
  Unit* u = SelectStatementUnit(number, direction);
  const Units& t = Table();
  const bool console = u == t.consoleInput || u == t.consoleOutput || (u->flags & flag::kConsoleAlias);
  prepared.unit = console ? nullptr : u;
  prepared.number = number;
  prepared.unitTicket = t.slotChanges;
  return u;
}

}  // namespace recio
