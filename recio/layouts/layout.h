// Layout texts: their compiled form, their plans, the constant layouts and
// the kept forms of texts held in fields. The walk over a compiled form is
// the statements' (they carry out its elements).
#pragma once

#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/layouts/kept_layouts.h"
#include "recio/units/statement_state.h"

namespace recio {

// Compiles `length` characters of a layout text into `out`, which has room
// for its elements. A defect becomes a failure marker at its place;
// compiling stops there. F6700 when the text needs more elements than `out`
// has room for. The plan is chosen last (ChooseLayoutPlan).
void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out);
LayoutPlan ChooseLayoutPlan(const CompiledLayout& compiled);

// The form of a constant layout text, which must live for the whole run and
// never change, compiled once into the layer's static block; null when the
// block is used up.
const CompiledLayout* CompileConstantLayout(const char* text, int32_t length);

// Room for the compiled form of a layout text that a statement compiles for
// itself alone; nothing is written into it unless such a text is compiled.
union StatementLayoutRoom {
  StatementLayoutRoom() {}
  FullLayoutRoom room;
};

}  // namespace recio
