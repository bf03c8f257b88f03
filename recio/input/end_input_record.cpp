// EndInputRecordInFull: the end of an input record that EndInputRecord does
// not find in the buffer in line.
#include "recio/input/input.h"

namespace recio {

namespace {

// Takes bytes up to and including the next LF, refilling as needed.
void SkipPastLineEnd(Unit* u) {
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
// discards what is left of it; a redirected one takes its record as a disk
// read does.
void EndConsoleInputRecord(Unit* u) {
  if (StdInput().isChar) {
    if (u->next == 0 && u->last == -1) RefillInput(u);
    u->next = 0;
    u->last = -1;
  } else {
    SkipPastLineEnd(u);
  }
  u->flags &= ~flag::kLineEndPending;
}

}  // namespace

[[gnu::noinline]] void EndInputRecordInFull(Unit* u) {
  if (u->kind == kConsole) {
    EndConsoleInputRecord(u);
    return;
  }
  SkipPastLineEnd(u);
}

}  // namespace recio
