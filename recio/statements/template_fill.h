// The internal write under a template (LayoutPlan::kTemplate), and the texts
// it has made: the layout's text with the values in its slots, kept by the
// compile of the layout and the values, each with the compiled form of its
// text once a write statement has found it. The write that uses a field that
// the last fill made finds that form when the field still holds the fill's
// text, compared byte for byte: anything may have stored into the field
// since.
//
// One bounded table for the process (kTemplateTextCount entries, reserved at
// its first use): a key goes to one entry, which a further key that lands
// there replaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "recio/layouts/kept_layouts.h"
#include "recio/output/output.h"
#include "recio/recio.h"

namespace recio {

inline constexpr int kTemplateTextBits = 11;
inline constexpr size_t kTemplateTextCount = size_t{1} << kTemplateTextBits;

// The values of one internal write under a template, two to a word, and the
// compile of the template (0: no entry), which has as many values as I
// fields. A compile's serial names one form for the whole run, so that an
// entry never serves a form that was compiled again, nor another one in the
// same room.
struct TemplateKey {
  uint64_t values[kTemplateSlots / 2];
  uint64_t layout;  // the serial of the compile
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

struct TemplateEntry {
  TemplateKey key;
  TemplateText text;
};
struct TemplateTexts {
  TemplateEntry entries[kTemplateTextCount];
};

// The table; null until the first fill, and for the whole run when no room
// could be had for it (template_fill.cpp).
TemplateTexts* ReservedTemplateTexts();
inline TemplateTexts* TemplateTextsOfRun() {
  extern TemplateTexts* g_templateTexts;
  TemplateTexts* const table = g_templateTexts;
  return table ? table : ReservedTemplateTexts();
}

// The key of the values of `count` (at most kTemplateSlots, as many as the
// form's I fields) integer items under the form `c`.
inline TemplateKey KeyOfValues(const CompiledLayout& c, const TransferItem* items, int count) {
  uint32_t v[kTemplateSlots] = {};
  for (int i = 0; i < count; ++i) v[i] = static_cast<uint32_t>(items[i].value);
  return {{v[0] | uint64_t{v[1]} << 32, v[2] | uint64_t{v[3]} << 32}, c.serial};
}
// The entry of a key.
inline size_t TemplateSlotOf(const TemplateKey& key) {
  const uint64_t h = (key.values[0] ^ key.values[1] * 0xC2B2AE3D27D4EB4Full ^ key.layout) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> (64 - kTemplateTextBits));
}
inline bool SameKey(const TemplateKey& a, const TemplateKey& b) {
  return ((a.values[0] ^ b.values[0]) | (a.values[1] ^ b.values[1]) | (a.layout ^ b.layout)) == 0;
}

// The field that the last internal write filled under a template, and the
// entry whose text it received; no field when the last internal write
// walked its layout, and then the entry that holds no text
// (NoTemplateText). Declared only here and defined in template_fill.cpp.
struct TemplateFill {
  const char* field;
  TemplateText* text;
};
inline TemplateFill& LastTemplateFill() {
  extern TemplateFill g_lastTemplateFill;
  return g_lastTemplateFill;
}
inline TemplateText* NoTemplateText() {
  extern TemplateText g_noTemplateText;
  return &g_noTemplateText;
}

// The form (into `form`) for a layout text in a field that the last
// template fill made, when the field holds that fill's text now and a write
// has found its form since the kept table last changed; false otherwise.
// Looks only.
inline bool FormOfLastFill(const Layout& layout, const CompiledLayout** form) {
  const TemplateFill& fill = LastTemplateFill();
  if (fill.field != layout.text) return false;
  const TemplateText* t = fill.text;
  if (t->formLength != layout.length || t->formTicket != KeptChanges() || !SameText(layout.text, t->text, layout.length))
    return false;
  *form = t->form;
  return true;
}

// The kept form just found for a layout text in a field goes to the entry
// of the last template fill when the field holds that entry's text.
inline void KeepFormForLastFill(const char* text, int32_t length, const CompiledLayout* form) {
  TemplateFill& fill = LastTemplateFill();
  TemplateText* t = fill.text;
  if (fill.field != text || length > kTemplateLength || !SameText(text, t->text, length)) return;
  t->form = form;
  t->formLength = length;
  t->formTicket = KeptChanges();
}

// kTemplate: as many integer items as the layout has I fields, and a field
// with room for everything the layout places, so nothing can fail.
inline bool StraightTemplate(const LayoutPlan& plan, int32_t fieldLength, const TransferItem* items, int itemCount) {
  if (plan.kind != LayoutPlan::kTemplate || plan.items != itemCount || plan.placed > fieldLength) return false;
  for (int i = 0; i < itemCount; ++i)
    if (items[i].kind != TransferItem::kInteger) return false;
  return true;
}

// The template's text with blanks after it, then each value formatted into
// its slot, which holds blanks: kTemplateLength characters into `out`.
inline void MakeTemplateText(const LayoutPlan& plan, const TransferItem* items, char* out) {
  CopyChars(out, plan.text, kTemplateLength);
  for (int32_t i = 0; i < plan.items; ++i)
    FormatIntegerFieldOverBlanks(items[i].value, plan.slots[i].width, out + plan.slots[i].at);
}

// `t` made anew for these values: their text, and no form found for it yet.
inline TemplateText* RemakeTemplateText(TemplateText& t, const LayoutPlan& plan, const TransferItem* items) {
  MakeTemplateText(plan, items, t.text);
  t.form = nullptr;
  t.formLength = -1;
  return &t;
}

// A new entry for these values in their slot, in place of what it held; the
// next write that uses its text finds its form.
[[gnu::cold]] [[gnu::noinline]] inline TemplateText* MakeTemplateEntry(TemplateTexts* table, size_t slot,
                                                                      const CompiledLayout& c,
                                                                      const TransferItem* items, int itemCount) {
  table->entries[slot].key = KeyOfValues(c, items, itemCount);
  return RemakeTemplateText(table->entries[slot].text, c.plan, items);
}
// The entry that holds the text when no table could be had: made for each
// fill. Defined in template_fill.cpp.
[[gnu::cold]] TemplateText* MakeUnkeptEntry(const CompiledLayout& c, const TransferItem* items);
// The entry of the table of texts for these values (as many as the template
// has I fields) under `c`, made now when they are new to it.
inline TemplateText* TemplateEntryOf(const CompiledLayout& c, const TransferItem* items, int itemCount) {
  TemplateTexts* const table = TemplateTextsOfRun();
  if (!table) return MakeUnkeptEntry(c, items);
  const TemplateKey key = KeyOfValues(c, items, itemCount);
  const size_t slot = TemplateSlotOf(key);
  TemplateEntry& entry = table->entries[slot];
  if (SameKey(entry.key, key)) return &entry.text;
  return MakeTemplateEntry(table, slot, c, items, itemCount);
}

// An internal write under kTemplate into its field (the internal unit's
// record): the template's text for the values (MakeTemplateText), as far as
// the field and the template go, taken from its entry. The field becomes the
// last template fill. The walk places the same characters; the
// blanks up to the end of the field are the finish's (EndInternalRecord),
// which finds fewer of them to place.
inline void FillTemplate(Unit* u, const CompiledLayout& c, const TransferItem* items, int itemCount, char* field,
                         int32_t fieldLength) {
  // The field holds at least c.plan.placed characters (StraightTemplate).
  const size_t n = std::min(static_cast<size_t>(fieldLength), static_cast<size_t>(kTemplateLength));
  TemplateText* t = TemplateEntryOf(c, items, itemCount);
  CopyChars(field, t->text, n);
  LastTemplateFill() = {field, t};
  u->next = static_cast<int32_t>(n);
  u->flags |= flag::kDataPending;  // the template places at least one character
  // The statement's start counted nothing placed, and the fill counts none.
}

}  // namespace recio
