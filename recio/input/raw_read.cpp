// RawRead: one untranslated platform read.
#include "recio/input/input.h"

namespace recio {

// One untranslated read: the count read, 0 at the end of the data (also for a
// broken pipe), -1 for any other failure.
int64_t RawRead(plat::Handle h, char* buffer, uint32_t count) {
  uint32_t got = 0;
  if (plat::ReadFile(h, buffer, count, &got)) return got;
  return plat::LastError() == plat::err::kBrokenPipe ? 0 : -1;
}

}  // namespace recio
