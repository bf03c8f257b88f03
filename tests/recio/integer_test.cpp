// Integer tokens and integer output fields.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recio/statements/statement.h"

namespace {

// 0 in `failure` means the token converts to `value`.
struct TokenCase {
  const char* token;
  int32_t value;
  int failure;
};

// Turns a raised run error into its number in `failure`, so one table can hold both outcomes. The
// 0 returned then is only a filler, since "" and "+" convert to 0 as well.
int32_t Convert(const char* token, int* failure) {
  *failure = 0;
  try {
    return recio::ConvertIntegerToken(token, static_cast<int32_t>(std::string(token).size()));
  } catch (const recio::RunErrorRaised& raised) {
    *failure = raised.number;
    return 0;
  }
}

TEST(IntegerTokens, ValuesAndFailures) {
  // An empty base before # means 16, so "-#10" is -16. Base 16 may fill all 32 bits ("16#FFFFFFFF"
  // is -1), while base 10 stops at 2147483647, written with 10# or without. "8#1x#" expects 6101
  // for the x, not the 6302 of a second #.
  const std::vector<TokenCase> cases = {
      {"", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {"80", 80, 0},
      {"-07", -7, 0},
      {"+7", 7, 0},
      {"16#64", 100, 0},
      {"#ff", 255, 0},
      {"#FF", 255, 0},
      {"8#17", 15, 0},
      {"36#z", 35, 0},
      {"2#1010", 10, 0},
      {"-#10", -16, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483647", -2147483647, 0},
      {"16#FFFFFFFF", -1, 0},
      {"16#80000000", INT32_MIN, 0},
      {"10#2147483647", 2147483647, 0},
      {"1-2", 0, 6101},
      {"2#2", 0, 6101},
      {"12.5", 0, 6101},
      {"12abc", 0, 6101},
      {"abc", 0, 6101},
      {"+-1", 0, 6101},
      {"16#g", 0, 6101},
      {"1#0", 0, 6303},
      {"37#1", 0, 6303},
      {"8#1#2", 0, 6302},
      {"2147483648", 0, 6100},
      {"-2147483648", 0, 6100},
      {"99999999999", 0, 6100},
      {"16#100000000", 0, 6100},
      {"10#2147483648", 0, 6100},
      {"8#1x#", 0, 6101},
  };
  for (const TokenCase& c : cases) {
    int failure;
    int32_t value = Convert(c.token, &failure);
    EXPECT_EQ(failure, c.failure) << c.token;
    if (!c.failure) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
}

TEST(IntegerFields, RightJustifiedOrAsterisks) {
  struct Case {
    int32_t value;
    int32_t width;
    const char* text;
  };
  // The sign takes a place of the width: -5 fits in 2 but gives "*" in 1, and INT32_MIN needs 11.
  const Case cases[] = {
      {5, 3, "  5"},    {100, 3, "100"}, {37, 1, "*"},      {-5, 2, "-5"},
      {0, 1, "0"},      {-5, 1, "*"},    {1000, 3, "***"},  {INT32_MIN, 11, "-2147483648"},
      {42, 6, "    42"}, {7, 0, ""},
  };
  for (const Case& c : cases) {
    // Must hold the widest row, 11 characters.
    char out[16] = {};
    recio::FormatIntegerField(c.value, c.width, out);
    // Takes the length from the width, so the field needs no terminating NUL and width 0 compares
    // as empty.
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), c.text) << c.value << " in " << c.width;
  }
}

}  // namespace
