// The fault seam's trace file, in test builds only.
#include "platform/win32/win32.h"

namespace plat::detail {

// Appended to by every write, not inherited.
Handle OpenTraceFile(const char* path) {
  HANDLE h = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : FromNative(h);
}

}  // namespace plat::detail
