// TemplateTextsOf: the table of texts of a constant template layout.
#include <cstring>

#include "platform/platform.h"
#include "recio/layouts/template_texts.h"

namespace recio {

TemplateFill g_lastTemplateFill = {nullptr, nullptr};

// Only the keys are set; an entry's text is written when its values first
// come.
[[gnu::cold]] [[gnu::noinline]] static TemplateTexts* ReserveTemplateTexts(const CompiledLayout& c) {
  c.textsRefused = true;  // tried once
  void* block = plat::Allocate(sizeof(TemplateTexts));
  if (!block) return nullptr;
  TemplateTexts* table = static_cast<TemplateTexts*>(block);
  std::memset(table->keys, 0, sizeof table->keys);
  return c.texts = table;
}

TemplateTexts* TemplateTextsOf(const CompiledLayout& c) {
  if (c.texts) return c.texts;
  if (!c.constant || c.plan.kind != LayoutPlan::kTemplate || c.textsRefused) return nullptr;
  return ReserveTemplateTexts(c);
}

}  // namespace recio
