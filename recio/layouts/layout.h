// Layout texts: their compiled form, the walk over it, and the conversions of
// the A and I descriptors.
#pragma once

#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/units/unit.h"

namespace recio {

// Compiles `length` characters of a layout text. A defect becomes a failure
// marker at its place; compiling stops there. F6700 when the text needs more
// elements than the compiled form holds.
void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out);
// The compiled form of a layout text held in a field, for one statement. A
// text that was compiled before at the same address, and that the field still
// holds byte for byte, is not compiled again; otherwise it is compiled now,
// into a kept entry or, when it is long, into `storage`: room for a compiled
// form, whose life the compile starts.
const CompiledLayout* CompileFieldLayout(const char* text, int32_t length, CompiledLayout* storage);

// The walk over a compiled layout during one statement.
struct LayoutWalk {
  const CompiledLayout* layout;
  int32_t position = 0;         // next element to take
  int32_t repeatLeft = 0;       // further items the current descriptor serves
  const LayoutElement* data = nullptr;  // the current data descriptor
};

enum class TransferKind { kRead, kWrite, kInternalWrite };

// Item mode: the data descriptor for the next item, or null when the layout
// has none. Finishing mode (item = false): carries out what stands before the
// next data descriptor or the end.
const LayoutElement* WalkLayout(LayoutWalk& walk, TransferKind transfer, bool item);
// The walk with its common steps in line: a descriptor that serves again by
// its repeat count, quoted text on output, a descriptor that stands next, and
// a finishing step that finds nothing to carry out.
inline const LayoutElement* AdvanceLayout(LayoutWalk& walk, TransferKind transfer, bool item) {
  if (item && walk.repeatLeft > 0) {
    --walk.repeatLeft;
    return walk.data;
  }
  const LayoutElement* const first = walk.layout->elements;
  const LayoutElement* e = first + walk.position;
  if (transfer != TransferKind::kRead && e->kind == LayoutElement::kText) {
    Unit* u = Current().unit;
    do {
      PutOutputChars(u, e->textLength, e->text);
      ++e;
    } while (e->kind == LayoutElement::kText);
    walk.position = static_cast<int32_t>(e - first);
  }
  if (e->kind == LayoutElement::kData) {
    if (!item) return nullptr;
    walk.data = e;
    walk.repeatLeft = e->repeat - 1;
    walk.position = static_cast<int32_t>(e - first) + 1;
    return e;
  }
  if (e->kind == LayoutElement::kEnd && !item) return nullptr;
  return WalkLayout(walk, transfer, item);
}

// "00" to "99": the digits of a value are taken two at a time. One table for
// the program, defined in format_integer_field.cpp: as an inline variable each
// file would carry a copy of its own for the linker to merge, which MinGW's
// link-time optimiser cannot place.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
extern const DigitPairs kDigitPairs;

// The characters of an I output field: w characters into `out`, right-
// justified; w asterisks when the text does not fit.
void FormatIntegerFieldInFull(int32_t value, int32_t width, char* out);
inline void FormatIntegerField(int32_t value, int32_t width, char* out) {
  // One or two digits that fit: the numbers of layout texts.
  if (value >= 0 && value < 100 && width >= (value < 10 ? 1 : 2)) {
    const int32_t digits = value < 10 ? 1 : 2;
    for (int32_t i = 0; i < width - digits; ++i) out[i] = ' ';
    if (digits == 1)
      out[width - 1] = static_cast<char>('0' + value);
    else
      CopyChars(out + width - 2, kDigitPairs.text + 2 * value, 2);
    return;
  }
  FormatIntegerFieldInFull(value, width, out);
}

// Integer input: feed the token's characters in order; Finish gives the value
// or raises the first failure met (F6100, F6101, F6302, F6303).
class IntegerConverter {
 public:
  void Feed(char c);
  int32_t Finish();

 private:
  int failure_ = 0;
  bool started_ = false;
  bool negative_ = false;
  bool based_ = false;
  uint32_t base_ = 10;
  uint64_t value_ = 0;
};
int32_t ConvertIntegerToken(const char* token, int32_t length);

// Scans an integer field of at most `width` characters and converts it.
int32_t ScanNumericField(Unit* u, int32_t width);

}  // namespace recio
