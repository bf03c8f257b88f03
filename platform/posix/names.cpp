// Win32 file-name syntax -> POSIX path.
//
// The POSIX root is drive C:, the only drive. "C:\x" and "C:/x" are absolute
// from '/', "C:x" is relative to the working directory and "C:" alone is the
// working directory itself. A few device names stand for devices, but only as
// the whole name: "LPT1.DAT" or "dir\NUL" are ordinary files. Letter case of
// the name is kept, because POSIX names are case-sensitive.
#include <cstring>

#include "platform/posix/posix.h"

namespace plat::posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool SameName(const char* a, const char* b) {
  size_t n = std::strlen(b);
  return std::strlen(a) == n && EqualIgnoringCase(a, b, n);
}

struct Device {
  const char* name;  // in upper case
  const char* path;
};
constexpr Device kDevices[] = {
    {"NUL", "/dev/null"},   {"PRN", "/dev/lp0"},  {"LPT1", "/dev/lp0"}, {"LPT2", "/dev/lp1"},
    {"LPT3", "/dev/lp2"},   {"LPT4", "/dev/lp3"}, {"COM1", "/dev/ttyS0"},
};

const char* DevicePath(const char* name) {
  for (const Device& d : kDevices)
    if (SameName(name, d.name)) return d.path;
  return nullptr;
}

bool Fail(uint32_t* code, uint32_t value) {
  if (code) *code = value;
  return false;
}

}  // namespace

bool MapFileName(const char* name, char* out, size_t cap, uint32_t* code) {
  if (!name || !*name) return Fail(code, err::kPathNotFound);
  if (const char* device = DevicePath(name)) {
    size_t n = std::strlen(device);
    if (n + 1 > cap) return Fail(code, err::kFilenameTooLong);
    std::memcpy(out, device, n + 1);
    return true;
  }
  if (IsSeparator(name[0]) && IsSeparator(name[1])) return Fail(code, err::kBadNetPath);

  const char* rest = name;
  if (IsLetter(name[0]) && name[1] == ':') {
    if (AsciiUpper(name[0]) != 'C') return Fail(code, err::kPathNotFound);
    rest = name + 2;
    if (!*rest) rest = ".";  // "C:" is the working directory of drive C
  }

  size_t n = std::strlen(rest);
  if (n + 1 > cap) return Fail(code, err::kFilenameTooLong);
  for (size_t i = 0; i < n; ++i) out[i] = rest[i] == '\\' ? '/' : rest[i];
  out[n] = '\0';
  return true;
}

}  // namespace plat::posix
