#include <cstring>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// Only A-Z and a-z fold into each other. The bytes beside them in ASCII ('@'
// and '`', '[' and '{') lie 0x20 apart as the letters do, and bytes above 0x7F
// fold in some locales; none of them is folded here.
TEST(EqualIgnoringCase, FoldsTheAsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Old.Dat", "OLD.DAT", true},  {"azAZ", "AZaz", true},  {"", "", true},
      {"@", "`", false},             {"[", "{", false},       {"]~", "}^", false},
      {"\xC4", "\xE4", false},        {"\xE4", "\xE4", true},   {"x1", "X2", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::strlen(c.a), std::strlen(c.b));
    EXPECT_EQ(plat::EqualIgnoringCase(c.a, c.b, std::strlen(c.a)), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
