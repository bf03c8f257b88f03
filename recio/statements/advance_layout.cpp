// AdvanceLayout: the walk over a compiled layout up to its next data descriptor or its end.
#include "recio/statements/statement.h"

namespace recio {

namespace {

void EndRecord(TransferKind transfer) {
  Unit* u = Current().unit;
  if (transfer == TransferKind::kRead)
    EndInputRecord(u);
  else
    EndOutputRecord(u);
}

}  // namespace

const LayoutElement* AdvanceLayout(LayoutWalk& walk, TransferKind transfer, bool item) {
  if (item && walk.repeatLeft > 0) {
    --walk.repeatLeft;
    return walk.data;
  }
  const CompiledLayout& layout = *walk.layout;
  for (;;) {
    const LayoutElement& e = layout.elements[walk.position];
    switch (e.kind) {
      case LayoutElement::kText:
        if (transfer == TransferKind::kRead) RaiseRunError(6509);
        PutOutputChars(Current().unit, e.textLength, e.text);
        ++walk.position;
        break;
      case LayoutElement::kBreak:
        EndRecord(transfer);
        ++walk.position;
        break;
      case LayoutElement::kData:
        if (!item) return nullptr;
        walk.data = &e;
        walk.repeatLeft = e.repeat - 1;
        ++walk.position;
        return &e;
      case LayoutElement::kEnd:
        // Items left and the layout used up: a new record, from the start.
        if (!item || !layout.hasData) return nullptr;
        EndRecord(transfer);
        walk.position = 0;
        break;
      case LayoutElement::kMarker:
        RaiseRunError(e.number);
    }
  }
}

}  // namespace recio
