// RefillInput: the input buffer loaded with the next read.
#include "recio/input/input.h"

namespace recio {

// Loads the buffer with one read of buffer-size bytes and returns its first
// byte; a disk unit reading a pipe reads on to the end of a line (see
// ReadPipePiece), and a console-type unit reading a pipe takes one line
// (ReadPipeLine). A short load of a file is the end of its
// data: a line it leaves open is closed with an added LF. When the data ends
// while a record is under way (the last byte taken was not its LF), that
// record ends there as if an LF followed, and the end of file comes with the
// next read.
char RefillInput(Unit* u) {
  bool recordUnderWay = u->last >= 0 && u->buffer[u->last] != '\n';
  int64_t n;
  if (u->kind == kConsole && HandleIsPipe(u)) {
    n = ReadPipeLine(u);
  } else {
    n = RawRead(PlatformHandle(u), u->buffer, static_cast<uint32_t>(u->bufferSize));
    if (n > 0 && HandleIsPipe(u)) n = ReadPipePiece(u, n);
  }
  u->next = 0;
  if (n < 0) {
    u->last = -1;
    RaiseRunError(6500);
  }
  u->filePosition += n;
  u->last = static_cast<int32_t>(n) - 1;
  if (n == 0) {
    if (recordUnderWay) {
      u->buffer[0] = '\n';
      u->last = 0;
      u->next = 1;
      return '\n';
    }
    u->flags |= flag::kEndOfFile;
    RaiseRunError(6501, true);
  }
  if (n < u->bufferSize && u->buffer[n - 1] != '\n') {
    u->buffer[n] = '\n';
    u->last = static_cast<int32_t>(n);
  }
  if (u->kind == kConsole) {
    if (n == u->bufferSize && u->buffer[n - 1] != '\n' && StdInput().isChar) RaiseRunError(6407);
    if (n > 2 && u->buffer[n - 3] == 0x1A) {
      u->flags |= flag::kEndOfFile;
      RaiseRunError(6501, true);
    }
  }
  u->next = 1;
  return u->buffer[0];
}

}  // namespace recio
