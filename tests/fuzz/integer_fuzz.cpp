// Integer token conversion against a model of the token rules written here.
#include <cstring>

#include "recio/statements/statement.h"
#include "support.h"

namespace {

struct Result {
  int failure;  // 0: value holds
  int32_t value;
};

int Digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

// [sign] decimal digits, then optionally "#" and digits of the base the
// decimal part named (none: 16). The first failure met is the result.
Result Model(const unsigned char* t, size_t n) {
  size_t i = 0;
  bool negative = false;
  if (n > 0 && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    i = 1;
  }
  int64_t value = 0;
  for (; i < n && t[i] != '#'; ++i) {
    if (t[i] < '0' || t[i] > '9') return {6101, 0};
    value = value * 10 + (t[i] - '0');
    if (value > 2147483647) return {6100, 0};
  }
  if (i < n) {  // the "#"
    int64_t base = value == 0 ? 16 : value;
    if (base < 2 || base > 36) return {6303, 0};
    int64_t limit = base == 10 ? 2147483647 : 4294967295;
    value = 0;
    for (++i; i < n; ++i) {
      if (t[i] == '#') return {6302, 0};
      int d = Digit(t[i]);
      if (d >= base) return {6101, 0};
      value = value * base + d;
      if (value > limit) return {6100, 0};
    }
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return {0, static_cast<int32_t>(bits)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  // A copy of exactly the token's size, so that a read past its end is caught.
  char* token = new char[size ? size : 1];
  if (size) std::memcpy(token, data, size);
  Result real{0, 0};
  try {
    real.value = recio::ConvertIntegerToken(token, static_cast<int32_t>(size));
  } catch (const recio::RunErrorRaised& raised) {
    real.failure = raised.number;
    if (raised.endOfFile) fuzz::Fail("integer conversion raised an end of file");
  }
  Result model = Model(data, size);
  if (real.failure != model.failure || (!real.failure && real.value != model.value)) {
    fuzz::Dump("token", data, size);
    fuzz::Fail("converted to F%d / %d, the rules give F%d / %d", real.failure, real.value,
               model.failure, model.value);
  }
  delete[] token;
  return 0;
}
