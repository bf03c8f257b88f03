// The integer conversion of an input field's token.
#include <climits>

#include "recio/input/input.h"

namespace recio {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

// token := [sign] { digit } [ "#" { based digit } ]
// The first failure met is kept and raised by Finish, so feeding while the
// field is scanned gives the same result as converting the whole token after.
void IntegerConverter::Feed(char c) {
  if (failure_) return;
  if (!started_) {
    started_ = true;
    if (c == '+' || c == '-') {
      negative_ = c == '-';
      return;
    }
  }
  if (c == '#') {
    if (based_) {
      failure_ = 6302;
      return;
    }
    based_ = true;
    uint64_t base = value_ == 0 ? 16 : value_;
    if (base < 2 || base > 36) {
      failure_ = 6303;
      return;
    }
    base_ = static_cast<uint32_t>(base);
    value_ = 0;
    return;
  }
  if (!based_) {
    if (c < '0' || c > '9') {
      failure_ = 6101;
      return;
    }
    if (value_ > 214748364) {
      failure_ = 6100;
      return;
    }
    value_ = value_ * 10 + static_cast<uint64_t>(c - '0');
    if (value_ > INT32_MAX) failure_ = 6100;
    return;
  }
  int digit = DigitValue(c);
  if (digit < 0 || static_cast<uint32_t>(digit) >= base_) {
    failure_ = 6101;
    return;
  }
  uint64_t limit = base_ == 10 ? static_cast<uint64_t>(INT32_MAX) : UINT32_MAX;
  value_ = value_ * base_ + static_cast<uint64_t>(digit);
  if (value_ > limit) failure_ = 6100;
}

int32_t IntegerConverter::Finish() {
  if (failure_) RaiseRunError(failure_);
  uint32_t result = static_cast<uint32_t>(value_);
  if (negative_) result = 0u - result;
  return static_cast<int32_t>(result);
}

int32_t ConvertIntegerToken(const char* token, int32_t length) {
  IntegerConverter converter;
  for (int32_t i = 0; i < length; ++i) converter.Feed(token[i]);
  return converter.Finish();
}

}  // namespace recio
