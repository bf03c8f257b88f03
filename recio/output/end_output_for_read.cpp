// EndConsoleOutputForRead: the open line of a prompt ended before the shared
// console reads.
#include "recio/output/output.h"

namespace recio {

[[gnu::noinline]] bool EndConsoleOutputForRead(Unit* u) {
  if (!(SharedConsole() && u == Table().consoleInput && (u->flags & flag::kLineEndPending))) return false;
  if (!(u->flags & flag::kLineEndSuppressed)) RawWriteStdOutput("\r\n", 2);
  u->flags &= ~flag::kLineEndSuppressed;
  return true;
}

}  // namespace recio
