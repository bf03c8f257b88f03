// The texts that internal writes under a constant template layout have made,
// kept by the values written, each with the compiled form of its text once a
// write statement has compiled it: the write that uses a field just filled
// with such a text takes that form without looking the text up.
//
// A bounded table per template (kTemplateTextCount entries, reserved at its
// first use): a set of values goes to one entry, which a further set of
// values that lands there replaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/layouts/compiled_layout.h"
#include "recio/layouts/kept_layouts.h"
#include "recio/recio.h"

namespace recio {

inline constexpr int kTemplateTextBits = 10;
inline constexpr size_t kTemplateTextCount = size_t{1} << kTemplateTextBits;

// The values of one internal write under the template, two to a word, with
// their number plus one (0: no entry).
struct TemplateKey {
  uint64_t values[kTemplateSlots / 2];
  int32_t items;
};
static_assert(kTemplateSlots == 4, "TemplateKey holds four values in two words");

struct TemplateText {
  char text[kTemplateLength];  // the template with the values in its slots, blanks after it
  // The kept form of text[0, formLength), once a write has found it; it
  // serves while the kept table's ticket is formTicket. Null until then,
  // with a formLength of -1, which no field's length matches.
  const CompiledLayout* form;
  int32_t formLength;
  uint64_t formTicket;
};

struct TemplateTexts {
  TemplateKey keys[kTemplateTextCount];
  TemplateText texts[kTemplateTextCount];
};

// The table of a constant template layout, reserved at its first use; null
// for any other layout, and when no room could be had.
TemplateTexts* TemplateTextsOf(const CompiledLayout& compiled);

// The key of the values of `count` (at most kTemplateSlots) integer items.
inline TemplateKey KeyOfValues(const TransferItem* items, int count) {
  uint32_t v[kTemplateSlots] = {};
  for (int i = 0; i < count; ++i) v[i] = static_cast<uint32_t>(items[i].value);
  return {{v[0] | uint64_t{v[1]} << 32, v[2] | uint64_t{v[3]} << 32}, count + 1};
}
// The entry of a key.
inline size_t TemplateSlotOf(const TemplateKey& key) {
  const uint64_t h = (key.values[0] ^ key.values[1] * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> (64 - kTemplateTextBits));
}
inline bool SameKey(const TemplateKey& a, const TemplateKey& b) {
  return ((a.values[0] ^ b.values[0]) | (a.values[1] ^ b.values[1]) | static_cast<uint32_t>(a.items ^ b.items)) == 0;
}

// The field that the last internal write filled under a template, and the
// entry whose text it received; no field when the last internal write
// walked its layout. Declared only here and defined in
// template_texts.cpp.
struct TemplateFill {
  const char* field;
  TemplateText* text;
};
inline TemplateFill& LastTemplateFill() {
  extern TemplateFill g_lastTemplateFill;
  return g_lastTemplateFill;
}

// The form for a layout text in a field that the last template fill made,
// when the field still holds that text (compared: anything may have stored
// into the field since) and a write has found its form since the kept table
// last changed; null otherwise. Looks only.
inline const CompiledLayout* FormOfLastFill(Layout layout) {
  const TemplateFill& fill = LastTemplateFill();
  const TemplateText* t = fill.text;
  if (!t || fill.field != layout.text || t->formLength != layout.length ||
      t->formTicket != KeptChanges() || !SameText(layout.text, t->text, layout.length))
    return nullptr;
  return t->form;
}

// The kept form just found for a layout text in a field goes to the entry
// of the last template fill when the field holds that entry's text.
inline void KeepFormForLastFill(const Layout& layout, const CompiledLayout* form) {
  TemplateFill& fill = LastTemplateFill();
  TemplateText* t = fill.text;
  if (!t || fill.field != layout.text || layout.length > kTemplateLength ||
      !SameText(layout.text, t->text, layout.length))
    return;
  t->form = form;
  t->formLength = layout.length;
  t->formTicket = KeptChanges();
}

}  // namespace recio
