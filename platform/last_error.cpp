// The error code of the last failing call.
//
// Kept by the layer itself on every backend, so that a call that succeeds
// leaves it unchanged (some system services reset the system's own code on
// success).
#include "platform/os_calls.h"
#include "platform/platform.h"

namespace plat {

namespace {
uint32_t lastError = 0;  // the program is single-threaded
}  // namespace

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

namespace detail {

bool FailWith(uint32_t code) {
  lastError = code;
  return false;
}

}  // namespace detail
}  // namespace plat
