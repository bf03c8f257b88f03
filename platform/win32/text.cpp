// Text between wide characters and the bytes of a code page, in both
// directions, without a guess: a character that the code page lacks never
// becomes a look-alike of it, and bytes that are no text of the code page
// never become a character.
#include "platform/win32/win32.h"

namespace plat::detail {

namespace {

// The code pages whose conversions take no flags at all: any flag fails the
// call with ERROR_INVALID_FLAGS (documented for MultiByteToWideChar and
// WideCharToMultiByte alike): Symbol, the ISO-2022 family, ISCII and UTF-7.
bool TakesNoFlags(UINT cp) {
  return cp == 42 || (cp >= 50220 && cp <= 50229) || (cp >= 57002 && cp <= 57011) || cp == CP_UTF7;
}

// UTF-8 and GB18030 hold every character, and take no WC_NO_BEST_FIT_CHARS
// (and UTF-8 no default character): nothing is lost there but an unpaired
// surrogate, which NarrowText replaces before.
bool HoldsEveryCharacter(UINT cp) { return cp == CP_UTF8 || cp == 54936; }

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the n bytes convert back to the k wide characters; `scratch` holds k.
bool RoundTrips(UINT cp, const char* bytes, int n, const wchar_t* wide, int k, wchar_t* scratch) {
  if (::MultiByteToWideChar(cp, 0, bytes, n, scratch, k) != k) return false;
  for (int i = 0; i < k; ++i)
    if (scratch[i] != wide[i]) return false;
  return true;
}

}  // namespace

// A character of a code page that switches between character sets takes
// the switch into its set and back (ESC $ B, two bytes, ESC ( B in ISO-2022;
// + and - around three base-64 digits in UTF-7); four bytes at most
// elsewhere (GB18030).
int MostBytesPerCharacter(UINT cp) { return TakesNoFlags(ActualCodePage(cp)) ? 8 : 4; }

UINT ActualCodePage(UINT cp) {
  if (cp == CP_ACP) return ::GetACP();
  if (cp == CP_OEMCP) return ::GetOEMCP();
  return cp;
}

int NarrowText(UINT cp, wchar_t* wide, int n, char* out, int cap, wchar_t* scratch) {
  cp = ActualCodePage(cp);
  for (int i = 0; i < n; ++i) {
    if (IsHighSurrogate(wide[i]) && i + 1 < n && IsLowSurrogate(wide[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
      wide[i] = kUnmappable;
    }
  }
  if (n == 0) return 0;
  if (!TakesNoFlags(cp) && !HoldsEveryCharacter(cp)) {
    // A string: a double-byte code page may take its default character from
    // two bytes.
    static const char unmappable[2] = {static_cast<char>(kUnmappable), '\0'};
    BOOL usedDefault = FALSE;
    return ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide, n, out, cap, unmappable, &usedDefault);
  }
  // No flags: the system's default character is not ours, and a character
  // may come back as another. The whole text is checked on its way back, and
  // when it does not come back, each character on its own.
  int k = ::WideCharToMultiByte(cp, 0, wide, n, out, cap, nullptr, nullptr);
  if (k == 0 || RoundTrips(cp, out, k, wide, n, scratch)) return k;
  char one[16];
  for (int i = 0; i < n; ++i) {
    const int units = IsHighSurrogate(wide[i]) && i + 1 < n && IsLowSurrogate(wide[i + 1]) ? 2 : 1;
    const int m = ::WideCharToMultiByte(cp, 0, wide + i, units, one, sizeof one, nullptr, nullptr);
    if (m == 0 || !RoundTrips(cp, one, m, wide + i, units, scratch))
      for (int j = 0; j < units; ++j) wide[i + j] = kUnmappable;
    i += units - 1;
  }
  return ::WideCharToMultiByte(cp, 0, wide, n, out, cap, nullptr, nullptr);
}

int WidenText(UINT cp, const char* bytes, int n, wchar_t* out, int cap, char* scratch, int scratchCap) {
  cp = ActualCodePage(cp);
  if (!TakesNoFlags(cp)) return ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, n, out, cap);
  // No flags: bytes that are no text give a replacement character, which
  // does not come back as the bytes it came from.
  const int k = ::MultiByteToWideChar(cp, 0, bytes, n, out, cap);
  if (k == 0) return 0;
  const int m = ::WideCharToMultiByte(cp, 0, out, k, scratch, scratchCap, nullptr, nullptr);
  bool same = m == n;
  for (int i = 0; same && i < n; ++i) same = scratch[i] == bytes[i];
  if (same) return k;
  ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return 0;
}

}  // namespace plat::detail
