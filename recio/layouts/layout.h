// Layout texts: their compiled form, their plans, and the layout of a
// statement. The walk over a compiled form is the statements' (they carry out
// its elements).
#pragma once

#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/layouts/kept_layouts.h"
#include "recio/layouts/template_texts.h"
#include "recio/recio.h"
#include "recio/units/statement_state.h"

namespace recio {

// Compiles `length` characters of a layout text into `out`, which has room
// for its elements. A defect becomes a failure marker at its place;
// compiling stops there. F6700 when the text needs more elements than `out`
// has room for. The plan is chosen last (ChooseLayoutPlan).
void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out);
LayoutPlan ChooseLayoutPlan(const CompiledLayout& compiled);

// Room for the compiled form of a layout text that a statement compiles for
// itself alone; nothing is written into it unless such a text is compiled.
union StatementLayoutRoom {
  StatementLayoutRoom() {}
  FullLayoutRoom room;
};
// The layout of a statement: a constant one as it is, a text held in a field
// by CompileFieldLayout.
inline const CompiledLayout* LayoutOf(const Layout& layout, StatementLayoutRoom* room) {
  if (layout.compiled) return layout.compiled;
  return CompileFieldLayout(layout.text, layout.length, room);
}
// The layout of a statement when it is there without compiling: a constant
// one, or a field's text kept in its home slot; null otherwise. Looks only.
inline const CompiledLayout* LayoutWithoutCompiling(const Layout& layout) {
  if (layout.compiled) return layout.compiled;
  size_t home;
  return KeptInHomeSlot(layout.text, layout.length, &home);
}
// The layout of a prepared statement: a constant one as it is; for a text in
// a field, the kept form that the statement found last, when the field still
// holds its text and the kept table has not changed since; or the form that
// the text of the last template fill carries, under the same conditions
// (FormOfLastFill); otherwise as LayoutOf finds it, which the statement then
// keeps, and the text of the last template fill too, when it is a kept form.
// The text comes as its two words, so that a statement's Layout need not be
// in memory for the call.
[[gnu::cold]] const CompiledLayout* PrepareFieldLayout(PreparedStatement& prepared, const char* text, int32_t length,
                                                       StatementLayoutRoom* room);
// The kept form that the statement found last, when the field holds its
// text now.
inline const CompiledLayout* KeptFormOf(const PreparedStatement& prepared, Layout layout) {
  if (prepared.form && prepared.formLength == layout.length && prepared.formTicket == KeptChanges() &&
      SameText(layout.text, prepared.formText, layout.length))
    return prepared.form;
  return nullptr;
}
inline const CompiledLayout* PreparedLayoutOf(PreparedStatement& prepared, Layout layout,
                                              StatementLayoutRoom* room) {
  if (layout.compiled) return layout.compiled;
  // A statement whose field a template fill made looks at the fill first.
  if (prepared.formFromFill) {
    if (const CompiledLayout* filled = FormOfLastFill(layout)) return filled;
    if (const CompiledLayout* kept = KeptFormOf(prepared, layout)) return kept;
  } else {
    if (const CompiledLayout* kept = KeptFormOf(prepared, layout)) return kept;
    if (const CompiledLayout* filled = FormOfLastFill(layout)) {
      prepared.formFromFill = true;
      return filled;
    }
  }
  return PrepareFieldLayout(prepared, layout.text, layout.length, room);
}
// A layout of a form compiled elsewhere, which must outlive its statements.
inline Layout CompiledLayoutOf(const CompiledLayout& compiled) { return {&compiled, nullptr, 0}; }

}  // namespace recio
