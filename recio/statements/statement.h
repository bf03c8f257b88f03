// The steps that the three transfer statements share: the unit of a
// statement and the walk over its layout and its items; and the close and
// the stop, which end units. What a prepared statement keeps:
// prepared_statement.h; the mark of a read on its items: read_mark.h; the
// template fill: template_fill.h; which path each statement takes:
// straight_paths.h.
#pragma once

#include <cstdint>

#include "recio/input/input.h"
#include "recio/layouts/layout.h"
#include "recio/output/output.h"
#include "recio/recio.h"
#include "recio/units/unit.h"

namespace recio {

// The walk over a compiled layout during one statement.
struct LayoutWalk {
  const CompiledLayout* layout;
  int32_t position = 0;         // next element to take
  int32_t repeatLeft = 0;       // further items the current descriptor serves
  const LayoutElement* data = nullptr;  // the current data descriptor
};

enum class TransferKind { kRead, kWrite, kInternalWrite };

// Item mode (item = true): the data descriptor for the next item, or null
// when the layout has none; quoted text and record breaks before it are
// carried out. Finishing mode: carries out what stands before the next data
// descriptor or the end.
const LayoutElement* AdvanceLayout(LayoutWalk& walk, TransferKind transfer, bool item);


// The unit of a read or write statement. A number that reaches no unit is a
// fault of the caller: the program connects every number it uses before it
// reads or writes it.
inline Unit* SelectStatementUnit(int32_t number, Direction direction) {
  Unit* u = SelectUnit(number, direction);
  if (!u) RaiseRunError(6412);
  return u;
}

// The read start: the output that the unit held is ended first (output's
// part, EndOutputForRead), then the input's part (StartRead). A disk unit
// that is neither writing nor at its end has nothing to do in either.
inline void StartReadStatement(Unit* u) {
  if (u->kind == kDisk && !(u->flags & (flag::kWriting | flag::kEndOfFile))) return;
  StartRead(u, EndOutputForRead(u));
}

// The walk over the items of a statement of kind K under `layout`, each
// field of a run in turn, then what stands before the layout's next data
// descriptor or its end (walk_items.cpp). A read returns the characters it
// stored from the record into character items; the others return 0.
template <TransferKind K>
int64_t WalkItems(Unit* u, const CompiledLayout* layout, const TransferItem* items, int itemCount);

// A layout of a form compiled elsewhere, which must outlive its statements.
inline Layout CompiledLayoutOf(const CompiledLayout& compiled) {
  Layout layout;
  layout.compiled = &compiled;
  layout.length = Layout::kConstant;
  return layout;
}

void CloseUnit(int32_t number);
void CloseAllUnits();

}  // namespace recio
