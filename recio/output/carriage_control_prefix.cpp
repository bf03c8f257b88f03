// CarriageControlPrefix: the bytes a console record's first character puts in front of it.
#include "recio/output/output.h"

namespace recio {

// The bytes in front of a console record, chosen by its first character and
// by whether the console line is still open.
Prefix CarriageControlPrefix(char first, bool lineEndPending) {
  switch (first) {
    case '+': return {"\r", 1};
    case '0': return lineEndPending ? Prefix{"\r\n\r\n", 4} : Prefix{"\r\n", 2};
    case '1': return {"\r\n\f\b \r", 6};
    default: return lineEndPending ? Prefix{"\r\n", 2} : Prefix{"", 0};
  }
}

}  // namespace recio
