// ReservedTemplateTexts: the table of the texts that template fills make.

#include "platform/platform.h"
#include "recio/statements/template_fill.h"

namespace recio {

TemplateTexts* g_templateTexts = nullptr;
// No form, and a length that no field has.
TemplateText g_noTemplateText = {{}, nullptr, -1, 0};
TemplateFill g_lastTemplateFill = {nullptr, &g_noTemplateText};

namespace {

// Tried once: when the reservation fails, each fill makes its text anew for
// the rest of the run, which gives the same characters.
bool g_templateTextsRefused = false;

}  // namespace

// Only the keys are set; an entry's text is written when its key first
// comes.
[[gnu::cold]] [[gnu::noinline]] TemplateTexts* ReservedTemplateTexts() {
  if (g_templateTextsRefused) return nullptr;
  g_templateTextsRefused = true;
  void* block = plat::Allocate(sizeof(TemplateTexts));
  if (!block) return nullptr;
  TemplateTexts* table = static_cast<TemplateTexts*>(block);
  for (TemplateEntry& entry : table->entries) entry.key = {};
  return g_templateTexts = table;
}

// Its text is that of the last fill made without a table; a write that
// finds the field holding it may keep its form there, as in any entry.
TemplateText* MakeUnkeptEntry(const CompiledLayout& c, const TransferItem* items) {
  static TemplateText unkept;
  return RemakeTemplateText(unkept, c.plan, items);
}

}  // namespace recio
