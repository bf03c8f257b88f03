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

// The values of one internal write under the template; `items` 0: no entry.
struct TemplateKey {
  int32_t values[kTemplateSlots];
  int32_t items;
};

struct TemplateText {
  char text[kTemplateLength];  // the template with the values in its slots, blanks after it
  // The kept form of text[0, formLength), once a write has found it; it
  // serves while the kept table's ticket is formTicket. Null until then.
  const CompiledLayout* form;
  int32_t formLength;
  uint32_t formTicket;
};

struct TemplateTexts {
  TemplateKey keys[kTemplateTextCount];
  TemplateText texts[kTemplateTextCount];
};

// The table of a constant template layout, reserved at its first use; null
// for any other layout, and when no room could be had.
TemplateTexts* TemplateTextsOf(const CompiledLayout& compiled);

// The entry of these values (of `count` integer items).
inline size_t TemplateSlotOf(const TransferItem* items, int count) {
  uint64_t h = 0;
  for (int i = 0; i < count; ++i) h = (h ^ static_cast<uint32_t>(items[i].value)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> (64 - kTemplateTextBits));
}
inline bool HoldsValues(const TemplateKey& key, const TransferItem* items, int count) {
  if (key.items != count + 1) return false;
  for (int i = 0; i < count; ++i)
    if (key.values[i] != items[i].value) return false;
  return true;
}

// The field that the last internal write under a template filled, and the
// entry whose text it received. Declared only here and defined in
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
// when the field still holds that text and a write has found its form since
// the kept table last changed; null otherwise. Looks only.
inline const CompiledLayout* FormOfLastFill(const Layout& layout) {
  const TemplateFill& fill = LastTemplateFill();
  const TemplateText* t = fill.text;
  if (!t || fill.field != layout.text || !t->form || t->formLength != layout.length ||
      t->formTicket != Kept()->changes || !SameText(layout.text, t->text, layout.length))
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
  t->formTicket = Kept()->changes;
}

}  // namespace recio
