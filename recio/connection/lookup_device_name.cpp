// LookupDeviceName: the device names a file name may stand for.
#include "recio/connection/names.h"

namespace recio {

namespace {

struct Device {
  const char* name;
  int code;
};

// Searched in this order.
constexpr Device kDevices[] = {
    {"CON", 1},   {"USER", 1},  {"PRN", -2},  {"COM1", -4}, {"LPT1", -2}, {"LPT2", -2},
    {"LPT3", -2}, {"LPT4", -2}, {"NUL", -3},  {"AUX", -4},  {"ERR", 2},   {"LINE", -4},
};

}  // namespace

// A device name is the base before the last dot, of 3 or 4 characters. The
// devices whose names start with E, L or U (ERR, LINE, LPTn, USER) are devices
// only without an extension: ERR.LOG and LPT1.DAT are file names, while
// CON.DAT and NUL.TXT are devices.
int LookupDeviceName(const char* name, size_t* length) {
  size_t n = *length;
  size_t dot = n;
  for (size_t i = n; i > 0; --i)
    if (name[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  bool hasExtension = dot + 1 < n;
  if (dot != 3 && dot != 4) return -1;
  for (const Device& d : kDevices) {
    if (!SameNameIgnoringCase(name, dot, d.name)) continue;
    if (hasExtension) {
      char e = plat::AsciiUpper(name[0]);
      if (e == 'E' || e == 'L' || e == 'U') return -1;
    }
    *length = dot;
    return d.code;
  }
  return -1;
}

}  // namespace recio
