// Layout texts: their compiled form, the walk over it, and the conversions of
// the A and I descriptors.
#pragma once

#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/layouts/kept_layouts.h"
#include "recio/recio.h"
#include "recio/units/unit.h"

namespace recio {

// Compiles `length` characters of a layout text into `out`, which has room
// for its elements. A defect becomes a failure marker at its place;
// compiling stops there. F6700 when the text needs more elements than `out`
// has room for. The plan is chosen last (ChooseLayoutPlan).
void CompileLayoutText(const char* text, int32_t length, CompiledLayout* out);
LayoutPlan ChooseLayoutPlan(const CompiledLayout& compiled);

// Room for the compiled form of a layout text that a statement compiles for
// itself alone; nothing is written into it unless such a text is compiled.
union StatementLayoutRoom {
  StatementLayoutRoom() {}
  FullLayoutRoom room;
};
// The layout of a statement: a constant one as it is, a text held in a field
// by CompileFieldLayout.
inline const CompiledLayout* LayoutOf(const Layout& layout, StatementLayoutRoom* room) {
  if (layout.compiled) return layout.compiled;
  return CompileFieldLayout(layout.text, layout.length, room);
}
// The layout of a statement when it is there without compiling: a constant
// one, or a field's text kept in its home slot; null otherwise. Looks only.
inline const CompiledLayout* LayoutWithoutCompiling(const Layout& layout) {
  if (layout.compiled) return layout.compiled;
  size_t home;
  return KeptInHomeSlot(layout.text, layout.length, &home);
}
// A layout of a form compiled elsewhere, which must outlive its statements.
inline Layout CompiledLayoutOf(const CompiledLayout& compiled) { return {&compiled, nullptr, 0}; }

// The walk over a compiled layout during one statement.
struct LayoutWalk {
  const CompiledLayout* layout;
  int32_t position = 0;         // next element to take
  int32_t repeatLeft = 0;       // further items the current descriptor serves
  const LayoutElement* data = nullptr;  // the current data descriptor
};

enum class TransferKind { kRead, kWrite, kInternalWrite };

// Item mode (item = true): the data descriptor for the next item, or null
// when the layout has none; quoted text and record breaks before it are
// carried out. Finishing mode: carries out what stands before the next data
// descriptor or the end.
const LayoutElement* AdvanceLayout(LayoutWalk& walk, TransferKind transfer, bool item);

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
// The digits of a value of one or two digits that fits into w columns, to
// the right of them; false for any other value.
inline bool PutShortDigits(int32_t value, int32_t width, char* out) {
  if (value < 0 || value >= 100 || width < (value < 10 ? 1 : 2)) return false;
  if (value < 10)
    out[width - 1] = static_cast<char>('0' + value);
  else
    CopyChars(out + width - 2, kDigitPairs.text + 2 * value, 2);
  return true;
}
inline void FormatIntegerField(int32_t value, int32_t width, char* out) {
  // One or two digits that fit (the numbers of layout texts): blanks, then
  // the digits.
  if (value >= 0 && value < 100 && width >= (value < 10 ? 1 : 2)) {
    for (int32_t i = 0; i < width - (value < 10 ? 1 : 2); ++i) out[i] = ' ';
    PutShortDigits(value, width, out);
    return;
  }
  FormatIntegerFieldInFull(value, width, out);
}
// The same into w columns that hold blanks already, which stay where the
// field has blanks.
inline void FormatIntegerFieldOverBlanks(int32_t value, int32_t width, char* out) {
  if (!PutShortDigits(value, width, out)) FormatIntegerFieldInFull(value, width, out);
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
