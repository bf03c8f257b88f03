// Text between wide characters and the bytes of a code page: nothing is
// guessed in either direction. A character that a code page lacks becomes a
// character that no file name may hold, never a look-alike that names another
// file; bytes that are no text of their code page make no name.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace {

using plat::detail::NarrowText;
using plat::detail::WidenText;

std::string Narrow(UINT cp, std::wstring text) {
  char bytes[256];
  wchar_t scratch[128];
  const int n = NarrowText(cp, text.data(), static_cast<int>(text.size()), bytes, sizeof bytes, scratch);
  return n > 0 ? std::string(bytes, n) : "(failed " + std::to_string(GetLastError()) + ")";
}

// Empty: the bytes are refused.
std::wstring Widen(UINT cp, const std::string& bytes) {
  wchar_t wide[128];
  char scratch[512];
  const int n = WidenText(cp, bytes.data(), static_cast<int>(bytes.size()), wide, 128, scratch, sizeof scratch);
  return std::wstring(wide, n);
}

TEST(CodePageText, ACharacterTheCodePageLacksIsNoLookAlike) {
  struct Case {
    UINT cp;
    std::wstring text;
    std::string bytes;  // empty: whatever comes back as `back`
    std::wstring back = L"";
  };
  const Case cases[] = {
      {437, L"\xff4f\xff4c\xff44.txt", "***.txt"},  // fullwidth "old", not old.txt
      {437, L"a\xff3c" L"b.txt", "a*b.txt"},        // a fullwidth backslash, not a directory
      {850, L"\x0142.txt", "*.txt"},                // l with stroke, not l
      {1252, L"a\x2215" L"b", "a*b"},               // the division slash, not /
      {1252, L"caf\x00e9", "caf\xe9"},              // what the code page holds stays
      {437, L"caf\x00e9", "caf\x82"},
      {932, L"\x3042\xff4f", "\x82\xa0\x82\x8f"},  // the code page's own fullwidth letter
      {932, L"\x00e3" L"a\x0142", "*a*"},
      {65001, L"a\xd800" L"b", "a*b"},               // half a surrogate pair
      {65001, L"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // a whole one
      {65000, L"old.txt", "old.txt"},                // no flags, the round trip checked
      {65000, L"caf\x00e9 \x20ac", "", L"caf\x00e9 \x20ac"},
      {65000, L"a\xdc00", "", L"a*"},
      {CP_ACP, L"\xff4f", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    if (!IsValidCodePage(c.cp) && c.cp != CP_ACP) continue;
    const std::string got = Narrow(c.cp, c.text);
    if (!c.bytes.empty()) {
      EXPECT_EQ(got, c.bytes);
    } else {
      EXPECT_EQ(Widen(c.cp, got), c.back) << got;
    }
  }
}

TEST(CodePageText, BytesThatAreNoTextMakeNoCharacters) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::wstring text;  // empty: refused
  };
  const Case cases[] = {
      {932, std::string("a\x82", 2), L""},  // a lead byte without its trail, as a field cuts it
      {932, "\x82\xa0", L"\x3042"},
      {65001, "caf\xc3", L""},
      {65001, "caf\xc3\xa9", L"caf\x00e9"},
      {65000, "old.txt", L"old.txt"},  // no flags: checked by the way back
      {65000, "a\x80", L""},
      {1252, "caf\xe9", L"caf\x00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    if (!IsValidCodePage(c.cp)) continue;
    SetLastError(0);
    EXPECT_EQ(Widen(c.cp, c.bytes), c.text);
    if (c.text.empty()) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
}

}  // namespace
