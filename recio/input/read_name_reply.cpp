// ReadNameReply: one reply line to a file-name prompt.
#include "recio/input/input.h"

namespace recio {

// Reads one reply line for the file-name prompt; returns its length (at most
// `capacity`). From a terminal the line comes with one read straight into the
// caller's buffer, less its CR LF; otherwise from the console input unit's
// buffered stream, up to its line end. The end of the input fails as it does
// for every console read (F6501), and so does a failed read (F6500): the
// prompt would otherwise be repeated for ever on a terminal that is gone.
size_t ReadNameReply(char* buffer, size_t capacity) {
  Unit* in = Table().consoleInput;
  Current().unit = in;
  if (StdInput().isChar) {
    int64_t n = RawRead(StdInput().handle, buffer, static_cast<uint32_t>(capacity));
    if (n == 0) RaiseRunError(6501, true);
    if (n < 0) RaiseRunError(6500);
    return n < 2 ? 0 : static_cast<size_t>(n - 2);
  }
  size_t length = 0;
  for (;;) {
    char c = NextInputChar(in);
    if (c == '\r' || c == '\n') {
      if (c == '\r') NextInputChar(in);
      return length;
    }
    if (length < capacity) buffer[length++] = c;
  }
}

}  // namespace recio
