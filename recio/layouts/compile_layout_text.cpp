// CompileLayoutText: a layout text compiled into its compiled form.
#include <climits>
#include <cstring>

#include "recio/layouts/layout.h"

namespace recio {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One left-to-right walk over [p, end) into `out`. Each helper parses one
// element and leaves p after it. A defect ends the walk with a failure marker.
struct Compiler {
  CompiledLayout* out;

  const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    return p;
  }

  // number := digit { blank | digit }  (blanks between digits are ignored;
  // values saturate at INT32_MAX). p is at a digit.
  const char* Number(const char* p, const char* end, int32_t* value) {
    int64_t v = 0;
    for (;;) {
      while (p < end && IsDigit(*p)) {
        v = v * 10 + (*p++ - '0');
        if (v > INT32_MAX) v = INT32_MAX;
      }
      const char* after = SkipBlanks(p, end);
      if (after == p || after == end || !IsDigit(*after)) break;
      p = after;  // more digits after blanks: the same number
    }
    *value = static_cast<int32_t>(v);
    return p;
  }

  LayoutElement& Emit(LayoutElement::Kind kind) {
    bool terminal = kind == LayoutElement::kEnd || kind == LayoutElement::kMarker;
    if (!terminal && out->count >= out->capacity - 1) RaiseRunError(6700);
    LayoutElement& e = out->elements[out->count++];
    e.kind = kind;
    return e;
  }
  void Marker(int number) { Emit(LayoutElement::kMarker).number = number; }
  void Data(char descriptor, int32_t width, int32_t repeat) {
    LayoutElement& e = Emit(LayoutElement::kData);
    e.descriptor = descriptor;
    e.width = width;
    e.repeat = repeat;
    out->hasData = true;
  }
  void Text(const char* text, const char* stop) {
    LayoutElement& e = Emit(LayoutElement::kText);
    e.text = text;
    e.textLength = static_cast<int32_t>(stop - text);
  }

  // quoted := "'" { char | "''" } "'"   (p is after the opening apostrophe)
  // A doubled apostrophe becomes its own piece of text, so the pieces point
  // into the layout text and nothing is copied. Null after a defect.
  const char* Quoted(const char* p, const char* end) {
    for (;;) {
      const char* q = static_cast<const char*>(std::memchr(p, '\'', static_cast<size_t>(end - p)));
      if (!q) {
        Marker(6988);
        return nullptr;
      }
      bool doubled = q + 1 < end && q[1] == '\'';
      const char* stop = doubled ? q + 1 : q;
      if (stop > p) Text(p, stop);
      p = q + (doubled ? 2 : 1);
      if (!doubled) return p;
    }
  }

  // layout := "(" { [count] element [","] } ")"
  void Run(const char* p, const char* end) {
    p = SkipBlanks(p, end);
    if (p == end || *p != '(') return Marker(6981);
    ++p;
    for (;;) {
      p = SkipBlanks(p, end);
      if (p == end) return Marker(6988);
      int32_t repeat = 1;
      bool counted = IsDigit(*p);
      if (counted) {
        p = SkipBlanks(Number(p, end, &repeat), end);
        if (repeat == 0) return Marker(6982);
        if (p == end) return Marker(6988);
      }
      switch (*p++) {
        case 'A':
        case 'a': {
          p = SkipBlanks(p, end);
          int32_t width = 0;
          if (p < end && IsDigit(*p)) p = Number(p, end, &width);
          Data('A', width, repeat);
          break;
        }
        case 'I':
        case 'i': {
          p = SkipBlanks(p, end);
          if (p == end || !IsDigit(*p)) return Marker(6980);
          int32_t width = 0;
          p = Number(p, end, &width);
          Data('I', width, repeat);
          break;
        }
        case '\'':
          if (counted) return Marker(6983);
          p = Quoted(p, end);
          if (!p) return;
          break;
        case '/':
          if (counted) return Marker(6983);
          Emit(LayoutElement::kBreak);
          break;
        case ')':
          if (counted) return Marker(6983);
          Emit(LayoutElement::kEnd);
          return;
        case ',':
          return Marker(counted ? 6983 : 6989);
        default:
          return Marker(6989);
      }
      p = SkipBlanks(p, end);
      if (p < end && *p == ',') ++p;
    }
  }
};

}  // namespace

void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out) {
  static uint64_t compiles = 0;
  out->serial = ++compiles;
  out->plan = LayoutPlan{};
  out->count = 0;
  out->hasData = false;
  Compiler{out}.Run(text, text + (length > 0 ? length : 0));
  out->plan = ChooseLayoutPlan(*out);
}

}  // namespace recio
