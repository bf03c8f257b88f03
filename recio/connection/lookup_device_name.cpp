// LookupDeviceName: the device names a file name may stand for.
#include "recio/connection/names.h"

namespace recio {

namespace {

struct Device {
  const char* name;
  DeviceCode code;
};

// Searched in this order.
constexpr Device kDevices[] = {
    {"CON", kConsoleDevice},  {"USER", kConsoleDevice}, {"PRN", kPrinterDevice}, {"COM1", kSerialDevice},
    {"LPT1", kPrinterDevice}, {"LPT2", kPrinterDevice}, {"LPT3", kPrinterDevice}, {"LPT4", kPrinterDevice},
    {"NUL", kNullDevice},     {"AUX", kSerialDevice},   {"ERR", kErrorDevice},    {"LINE", kSerialDevice},
};

}  // namespace

// A device name is the base before the last dot, of 3 or 4 characters. The
// devices whose names start with E, L or U (ERR, LINE, LPTn, USER) are devices
// only without an extension: ERR.LOG and LPT1.DAT are file names, while
// CON.DAT and NUL.TXT are devices.
DeviceCode LookupDeviceName(const char* name, size_t* length) {
  size_t n = *length;
  size_t dot = n;
  for (size_t i = n; i > 0; --i)
    if (name[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  bool hasExtension = dot + 1 < n;
  if (dot != 3 && dot != 4) return kNoDevice;
  for (const Device& d : kDevices) {
    if (!SameNameIgnoringCase(name, dot, d.name)) continue;
    if (hasExtension) {
      char e = plat::AsciiUpper(name[0]);
      if (e == 'E' || e == 'L' || e == 'U') return kNoDevice;
    }
    *length = dot;
    return d.code;
  }
  return kNoDevice;
}

}  // namespace recio
