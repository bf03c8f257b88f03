// InternalWrite: a character field written as the record under a layout.
#include "recio/statements/straight_paths.h"

namespace recio {

namespace {

// The internal unit with the field as its record, from its first character.
Unit* StartInternalRecord(char* field, int32_t fieldLength) {
  Unit* u = Table().internal;
  Statement& s = Current();
  s.unit = u;
  s.placed = 0;
  s.pendingBlanks = 0;
  u->buffer = field;
  u->bufferSize = fieldLength;
  u->next = 0;
  u->last = fieldLength - 1;
  return u;
}

}  // namespace

void InternalWrite(char* field, int32_t fieldLength, Layout layout, const TransferItem* items, int itemCount) {
  RunStatement([&]() __attribute__((always_inline)) {
    ForgetReadMarkOver(field, fieldLength);
    BeginStatement(frame::StatementKind::kWrite, false);
    Unit* u = StartInternalRecord(field, fieldLength);
    StatementLayoutRoom room;
    const CompiledLayout* c = LayoutOf(layout, &room);
    if (StraightTemplate(c->plan, fieldLength, items, itemCount))
      FillTemplate(u, c->plan, items, field, fieldLength);
    else
      WalkItems<TransferKind::kInternalWrite>(u, c, items, itemCount);
    EndInternalRecord(u);
  });
}

}  // namespace recio
