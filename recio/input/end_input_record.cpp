// EndInputRecord: the end of an input record, taken up to and past its line end.
#include "recio/input/input.h"

namespace recio {

namespace {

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
// The record end in the buffer when it is there; otherwise the rest of the
// buffer is passed and the search goes on with the next loads.
inline void TakeRecordEnd(Unit* u) {
  const int32_t lf = RecordEndInBuffer(u, u->next);
  if (lf >= 0) {
    u->next = lf + 1;
    return;
  }
  if (u->next <= u->last) u->next = u->last + 1;
  SkipPastLineEnd(u);
}

[[gnu::noinline]] void EndConsoleInputRecord(Unit* u) {
  if (StdInput().isChar) {
    if (u->next == 0 && u->last == -1) RefillInput(u);
    u->next = 0;
    u->last = -1;
  } else {
    TakeRecordEnd(u);
  }
  u->flags &= ~flag::kLineEndPending;
}

}  // namespace

[[gnu::noinline]] void EndInputRecordInFull(Unit* u) {
  if (u->kind == kConsole) {
    EndConsoleInputRecord(u);
    return;
  }
  TakeRecordEnd(u);
}

}  // namespace recio
