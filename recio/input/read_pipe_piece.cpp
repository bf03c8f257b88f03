// ReadPipePiece and ReadPipeLine: a load or a console piece read from a pipe up to its line end.
#include <cstring>

#include "recio/input/input.h"

namespace recio {

// A pipe hands out what its writer has written so far, so one read can end
// anywhere inside a line. A disk unit's load from a pipe is read on until it
// ends in an LF, fills the buffer, or the data ends; a failing read ends it
// too and is met again by the next refill. Where such a load ends therefore
// never depends on pauses of the writer: a load shorter than the buffer ends
// in an LF, or at the end of the data, as a short read of a file does. `n`
// bytes (at least one) are in the buffer already; returns the load's length.
int64_t ReadPipePiece(Unit* u, int64_t n) {
  const plat::Handle h = PlatformHandle(u);
  while (n < u->bufferSize && u->buffer[n - 1] != '\n') {
    int64_t more = RawRead(h, u->buffer + n, static_cast<uint32_t>(u->bufferSize - n));
    if (more <= 0) break;
    n += more;
  }
  return n;
}

// A console piece from a pipe is one line, as a typed line is: it ends at its
// first LF, or holds the whole buffer without one, or ends where the data
// ends (or a read fails, which the next refill meets again). The bytes that
// a read brings after that LF wait behind the piece, and the next piece
// starts with them, reading only when they hold no LF. So the rules for a
// piece (the LF added after a short one, the Ctrl-Z as its third-last byte)
// see the same lines however the writer paces them, and a line that has come
// is answered without waiting for the next. Returns the piece's length, or
// what the first read returned when no byte came.
int64_t ReadPipeLine(Unit* u) {
  char* b = u->buffer;
  int64_t n = u->waiting;
  if (n > 0) std::memmove(b, b + u->last + 1, static_cast<size_t>(n));
  u->waiting = 0;
  const char* lf = n > 0 ? static_cast<const char*>(std::memchr(b, '\n', static_cast<size_t>(n))) : nullptr;
  while (!lf && n < u->bufferSize) {
    const int64_t more = RawRead(PlatformHandle(u), b + n, static_cast<uint32_t>(u->bufferSize - n));
    if (more <= 0) {
      if (n == 0) return more;
      break;
    }
    lf = static_cast<const char*>(std::memchr(b + n, '\n', static_cast<size_t>(more)));
    n += more;
  }
  const int64_t piece = lf ? lf - b + 1 : n;
  u->waiting = static_cast<int32_t>(n - piece);
  return piece;
}

}  // namespace recio
