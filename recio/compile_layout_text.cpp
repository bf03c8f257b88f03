#include <climits>
#include <cstring>

#include "recio/layout.h"

namespace recio {

namespace {

// One left-to-right walk over [p, end). Each helper parses one element and
// leaves p after it. A defect ends the walk with a failure marker.
struct Compiler {
  const char* p;
  const char* end;
  CompiledLayout* out;

  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void SkipBlanks() {
    while (p < end && IsBlank(*p)) ++p;
  }

  // number := digit { blank | digit }  (blanks between digits are ignored;
  // values saturate at INT32_MAX)
  bool Number(int32_t* value) {
    SkipBlanks();
    if (p == end || !IsDigit(*p)) return false;
    int64_t v = 0;
    for (;;) {
      while (p < end && IsDigit(*p)) {
        v = v * 10 + (*p++ - '0');
        if (v > INT32_MAX) v = INT32_MAX;
      }
      const char* after = p;
      while (after < end && IsBlank(*after)) ++after;
      if (after == p || after == end || !IsDigit(*after)) break;
      p = after;  // more digits after blanks: the same number
    }
    *value = static_cast<int32_t>(v);
    return true;
  }

  void Emit(const LayoutElement& e) {
    bool terminal = e.kind == LayoutElement::kEnd || e.kind == LayoutElement::kMarker;
    if (!terminal && out->count >= CompiledLayout::kCapacity - 1) RaiseRunError(6700);
    out->elements[out->count++] = e;
    if (e.kind == LayoutElement::kData) out->hasData = true;
  }
  void Marker(int number) { Emit({LayoutElement::kMarker, 0, 0, 0, nullptr, 0, number}); }
  void Data(char descriptor, int32_t width, int32_t repeat) {
    Emit({LayoutElement::kData, descriptor, width, repeat, nullptr, 0, 0});
  }

  // quoted := "'" { char | "''" } "'"   (p is after the opening apostrophe)
  // A doubled apostrophe becomes its own piece of text, so the pieces point
  // into the layout text and nothing is copied.
  bool Quoted() {
    for (;;) {
      const char* q = static_cast<const char*>(std::memchr(p, '\'', static_cast<size_t>(end - p)));
      if (!q) {
        Marker(6988);
        return false;
      }
      bool doubled = q + 1 < end && q[1] == '\'';
      const char* stop = doubled ? q + 1 : q;
      if (stop > p) Emit({LayoutElement::kText, 0, 0, 0, p, static_cast<int32_t>(stop - p), 0});
      p = q + (doubled ? 2 : 1);
      if (!doubled) return true;
    }
  }

  // layout := "(" { [count] element [","] } ")"
  void Run() {
    SkipBlanks();
    if (p == end || *p != '(') return Marker(6981);
    ++p;
    for (;;) {
      SkipBlanks();
      if (p == end) return Marker(6988);
      int32_t repeat = 0;
      bool counted = Number(&repeat);
      if (counted && repeat == 0) return Marker(6982);
      if (p == end) return Marker(6988);
      char c = *p;
      switch (c) {
        case 'A':
        case 'a': {
          ++p;
          int32_t width = 0;
          Number(&width);
          Data('A', width, counted ? repeat : 1);
          break;
        }
        case 'I':
        case 'i': {
          ++p;
          int32_t width = 0;
          if (!Number(&width)) return Marker(6980);
          Data('I', width, counted ? repeat : 1);
          break;
        }
        case '\'':
          if (counted) return Marker(6983);
          ++p;
          if (!Quoted()) return;
          break;
        case '/':
          if (counted) return Marker(6983);
          ++p;
          Emit({LayoutElement::kBreak, 0, 0, 0, nullptr, 0, 0});
          break;
        case ')':
          if (counted) return Marker(6983);
          return Emit({LayoutElement::kEnd, 0, 0, 0, nullptr, 0, 0});
        case ',':
          return Marker(counted ? 6983 : 6989);
        default:
          return Marker(6989);
      }
      SkipBlanks();
      if (p < end && *p == ',') ++p;
    }
  }
};

}  // namespace

void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out) {
  out->count = 0;
  out->hasData = false;
  Compiler{text, text + (length > 0 ? length : 0), out}.Run();
}

}  // namespace recio
