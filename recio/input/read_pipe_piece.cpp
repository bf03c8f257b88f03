// ReadPipePiece: a console piece read from a pipe up to its line end.
#include "recio/input/input.h"

namespace recio {

// A pipe hands out what its writer has written so far, so one read can end
// anywhere inside a line. A piece from a pipe (a console piece, or a load of a
// disk unit) is read on until it ends in an LF, fills the buffer, or the data
// ends; a failing read ends it too and is met again by the next refill. Where
// such a piece ends therefore never depends on pauses of the writer: a piece
// shorter than the buffer ends in an LF, or at the end of the data, as a
// short read of a file does. `n` bytes (at least one) are in the buffer
// already; returns the piece's length.
int64_t ReadPipePiece(Unit* u, int64_t n) {
  const plat::Handle h = PlatformHandle(u);
  while (n < u->bufferSize && u->buffer[n - 1] != '\n') {
    int64_t more = RawRead(h, u->buffer + n, static_cast<uint32_t>(u->bufferSize - n));
    if (more <= 0) break;
    n += more;
  }
  return n;
}

}  // namespace recio
