// The steps that the three transfer statements share: the unit of a
// statement, the walk over its layout and its items, and the mark that a
// read statement leaves on its items; and the close and the stop, which end
// units.
#pragma once

#include <cstdint>

#include "recio/input/input.h"
#include "recio/layouts/layout.h"
#include "recio/output/output.h"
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

// The unit of a prepared statement: the unit it found last, while no unit
// has been connected or closed since, selected as SelectUnit selects a unit
// found in a slot; otherwise selected in full, and kept when it is such a
// unit (no console unit and no alias of the console).
[[gnu::cold]] Unit* PrepareStatementUnit(PreparedStatement& prepared, int32_t number, Direction direction);
inline Unit* PreparedUnitOf(PreparedStatement& prepared, int32_t number, Direction direction) {
  Unit* const u = prepared.unit;
  if (!u || prepared.number != number || prepared.unitTicket != Table().slotChanges)
    return PrepareStatementUnit(prepared, number, direction);
  u->lastFailure = 0;
  Current().unit = u;
  return u;
}

// The walk over the items of a statement of kind K under `layout`, each
// field of a run in turn, then what stands before the layout's next data
// descriptor or its end (walk_items.cpp). A read returns the characters it
// stored from the record into character items; the others return 0.
template <TransferKind K>
int64_t WalkItems(Unit* u, const CompiledLayout* layout, const TransferItem* items, int itemCount);

// What a straight read statement knows of the character items it read last:
// the items, and for each the position from which it holds only blanks. The
// mark is taken (and so cleared) by every read statement when it starts, set
// again only by a straight read that completed, and cleared by an internal
// write into any of the characters it covers. A write statement only reads
// its items and leaves it. The mark is trusted only by a read whose call
// site promised, when it was prepared, never to write its items
// (ItemsSinceLastRead::kUntouched).
struct ReadMark {
  int32_t items = 0;  // 0: no mark
  const char* first[kPlanItems];
  int32_t length[kPlanItems];
  int32_t blankFrom[kPlanItems];
  const char* low;   // the characters the items cover: [low, high)
  const char* high;
};
// Declared only here and defined in transfer_statements.cpp.
inline ReadMark& LastReadMark() {
  extern ReadMark g_readMark;
  return g_readMark;
}

// An internal write into [field, field + length) clears the mark when the
// field overlaps the items it covers.
inline void ForgetReadMarkOver(const char* field, int32_t length) {
  ReadMark& m = LastReadMark();
  if (m.items > 0 && field < m.high && m.low < field + length) m.items = 0;
}

void CloseUnit(int32_t number);
void CloseAllUnits();

}  // namespace recio
