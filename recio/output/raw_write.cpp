// RawWrite: one untranslated platform write.
#include "recio/output/output.h"

namespace recio {

// Reached through LastPlatformFailure.
PlatformFailure g_platformFailure;

// One untranslated write. Returns the count written, 0 for a character device
// that took nothing of a piece starting with Ctrl-Z, or -1 after recording
// the failure for the judgement of the caller.
int64_t RawWrite(plat::Handle h, bool isChar, const char* bytes, uint32_t n) {
  if (n == 0) return 0;
  uint32_t written = 0;
  PlatformFailure& failure = LastPlatformFailure();
  if (plat::WriteFile(h, bytes, n, &written)) {
    if (written > 0) return written;
    if (isChar && bytes[0] == 0x1A) return 0;
    failure = {true, plat::err::kDiskFull};
    return -1;
  }
  uint32_t code = plat::LastError();
  failure = {code == plat::err::kDiskFull, code};
  return -1;
}

}  // namespace recio
