#include "frame/frame.h"

namespace frame {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// Appends a byte to the argument under way (or only counts when text is null).
struct Sink {
  char* text;
  size_t at = 0;
  void Put(char c) {
    if (text) text[at] = c;
    ++at;
  }
};

}  // namespace

// The first argument runs up to the first byte outside 0x21..0x7F, which is
// dropped; quotes mean nothing in it. The further arguments are separated by
// blanks and tabs; an unescaped quote toggles quoting; 2k backslashes before a
// quote give k backslashes, 2k+1 give k and a literal quote; inside quotes two
// quotes give one literal quote and end the quoting.
int SplitArguments(const char* line, char* text, const char** out) {
  Sink sink{text};
  int count = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);

  if (out) out[count] = text;
  while (*p >= 0x21 && *p <= 0x7F) sink.Put(static_cast<char>(*p++));
  sink.Put('\0');
  ++count;
  if (*p) ++p;

  for (;;) {
    while (*p && IsSeparator(static_cast<char>(*p))) ++p;
    if (!*p) break;
    if (out) out[count] = text ? text + sink.at : nullptr;
    bool quoting = false;
    while (*p && (quoting || !IsSeparator(static_cast<char>(*p)))) {
      size_t slashes = 0;
      while (*p == '\\') {
        ++slashes;
        ++p;
      }
      if (*p == '"') {
        for (size_t i = 0; i < slashes / 2; ++i) sink.Put('\\');
        if (slashes % 2) {
          sink.Put('"');
          ++p;
        } else if (quoting && p[1] == '"') {
          sink.Put('"');
          p += 2;
          quoting = false;
        } else {
          quoting = !quoting;
          ++p;
        }
        continue;
      }
      for (size_t i = 0; i < slashes; ++i) sink.Put('\\');
      if (!*p || (!quoting && IsSeparator(static_cast<char>(*p)))) break;
      sink.Put(static_cast<char>(*p++));
    }
    sink.Put('\0');
    ++count;
  }
  return count;
}

}  // namespace frame
