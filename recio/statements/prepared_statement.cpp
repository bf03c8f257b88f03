// PreparedLookup's full steps: the unit selected and the layout text found
// or compiled, each kept in the statement's record.
#include "recio/statements/prepared_statement.h"

#include "recio/statements/statement.h"

namespace recio {

[[gnu::noinline]] Unit* PreparedLookup::FindUnit(PreparedStatement& p, int32_t number, Direction direction) {
  Current().unit = nullptr;  // until the selection finds one
  Unit* u = SelectStatementUnit(number, direction);
  const Units& t = Table();
  const bool console = u == t.consoleInput || u == t.consoleOutput || (u->flags & flag::kConsoleAlias);
  p.unit_ = console ? nullptr : u;
  p.number_ = number;
  p.unitTicket_ = console ? 0 : t.slotChanges;
  return u;
}

[[gnu::noinline]] const CompiledLayout* PreparedLookup::FindLayout(PreparedStatement& p, const char* text,
                                                                   int32_t length, StatementLayoutRoom* room) {
  // Nothing kept while the compile runs: a failure leaves no form behind
  // that the field no longer holds.
  p.formTicket_ = 0;
  const CompiledLayout* form = CompileFieldLayout(text, length, room);
  const KeptEntry* entry = KeptEntryOf(form);
  if (entry) {
    p.form_ = form;
    p.formText_ = entry->text;
    p.formLength_ = length;
    p.formTicket_ = KeptChanges();
    KeepFormForLastFill(text, length, form);
  }
  return form;
}

}  // namespace recio
