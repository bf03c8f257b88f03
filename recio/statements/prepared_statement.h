// What a prepared statement keeps (PreparedStatement, recio.h), and the one
// order in which a statement looks there: the only code that reads or writes
// the record's fields.
//
//   unit    the unit that the number found, while the unit table's ticket is
//           the one it had then (no unit connected or closed since); console
//           units are found again each time: their selection has steps of
//           its own.
//   layout  a constant layout is its form. A text in a field: the form of
//           the last template fill when the field holds that fill's text
//           (the text that the layer made last), else the kept form that the
//           statement found last when the field holds its text, each
//           compared byte for byte, and while the kept table's ticket is the
//           one it had when the form was found (no form replaced or added
//           since). Otherwise the text is found or compiled
//           (CompileFieldLayout) and its form kept.
//   items   the promise of the read's call site about its items, given when
//           the record was made (a mask: all bits for kUntouched).
#pragma once

#include <cstdint>

#include "recio/layouts/layout.h"
#include "recio/recio.h"
#include "recio/statements/template_fill.h"
#include "recio/units/unit.h"

namespace recio {

class PreparedLookup {
 public:
  // The unit of the statement, made current, as SelectUnit selects a unit
  // found in a slot.
  static Unit* UnitOf(PreparedStatement& p, int32_t number, Direction direction) {
    Unit* const u = p.unit_;  // set whenever the ticket holds
    if (p.number_ != number || p.unitTicket_ != Table().slotChanges) return FindUnit(p, number, direction);
    u->lastFailure = 0;
    Current().unit = u;
    return u;
  }

  // The compiled form of the statement's layout; `room` holds it when the
  // text is compiled for this statement alone.
  static const CompiledLayout* LayoutOf(PreparedStatement& p, const Layout& layout, StatementLayoutRoom* room) {
    if (layout.length == Layout::kConstant) return layout.compiled;
    const CompiledLayout* form;
    if (FormOfLastFill(layout, &form) || KeptForm(p, layout, &form)) return form;
    return FindLayout(p, layout.text, layout.length, room);
  }

  // The items of a read's last mark that the statement may trust: all of
  // them (`marked`) when its call site promised never to write its items,
  // otherwise none.
  static int TrustedMark(const PreparedStatement& p, int marked) { return marked & p.itemsUntouched_; }

 private:
  // No form kept: a ticket of 0, which the kept table never has.
  static bool KeptForm(const PreparedStatement& p, const Layout& layout, const CompiledLayout** form) {
    if (p.formTicket_ != KeptChanges() || p.formLength_ != layout.length ||
        !SameText(layout.text, p.formText_, layout.length))
      return false;
    *form = p.form_;
    return true;
  }
  // The selection in full; the unit is kept when it is no console unit and
  // no alias of the console.
  [[gnu::cold]] static Unit* FindUnit(PreparedStatement& p, int32_t number, Direction direction);
  // The text's form found or compiled, and kept when it is a kept entry's
  // (the text of the last template fill is given it too). The text comes as
  // its two words, so that a statement's Layout need not be in memory for
  // the call.
  [[gnu::cold]] static const CompiledLayout* FindLayout(PreparedStatement& p, const char* text, int32_t length,
                                                        StatementLayoutRoom* room);
};

}  // namespace recio
