// EndInputRecord: the end of an input record, taken up to and past its line end.
#include "recio/input/line_end.h"
#include "recio/units/unit.h"

namespace recio {

namespace {

// A field that ended at the line end leaves the unit at its LF or at the CR
// before it: the record ends there without a search.
inline bool TakeLineEndHere(Unit* u) {
  const char* b = u->buffer;
  int32_t at = u->next;
  if (at <= u->last && b[at] == '\r') ++at;
  if (at > u->last || b[at] != '\n') return false;
  u->next = at + 1;
  return true;
}

// Takes bytes up to and including the next LF, refilling as needed.
[[gnu::noinline]] void SkipPastLineEnd(Unit* u) {
  for (;;) {
    EnsureInput(u);
    const char* lf = FindLineFeed(u->buffer + u->next, static_cast<size_t>(u->last - u->next + 1),
                                  static_cast<size_t>(u->bufferSize + 1 - u->next));
    if (lf) {
      u->next = static_cast<int32_t>(lf - u->buffer) + 1;
      return;
    }
    u->next = u->last + 1;
  }
}

// A console read from a terminal always consumes one typed line and
// discards what is left of it.
[[gnu::noinline]] void EndConsoleInputRecord(Unit* u) {
  if (StdInput().isChar) {
    if (u->next == 0 && u->last == -1) RefillInput(u);
    u->next = 0;
    u->last = -1;
  } else if (!TakeLineEndHere(u)) {
    SkipPastLineEnd(u);
  }
  u->flags &= ~flag::kLineEndPending;
}

}  // namespace

// Ends the record at the end of a read statement.
void EndInputRecord(Unit* u) {
  if (u->kind == kConsole) {
    EndConsoleInputRecord(u);
    return;
  }
  if (!TakeLineEndHere(u)) SkipPastLineEnd(u);
}

}  // namespace recio
