// ChooseLayoutPlan: the plan of a compiled layout, from the shape of its
// elements.
#include <climits>

#include "recio/layouts/layout.h"

namespace recio {

namespace {

bool IsA(const LayoutElement& e) { return e.kind == LayoutElement::kData && e.descriptor == 'A'; }

// A descriptors alone up to the end, at most kPlanItems of them, each with a
// width (an A without one takes the item's length, which a signature cannot
// name) whose repeat count times fits into 32 bits.
bool FindCharItems(const CompiledLayout& c, LayoutPlan* plan) {
  int32_t i = 0;
  for (; i < c.count && IsA(c.elements[i]); ++i) {
    const LayoutElement& e = c.elements[i];
    if (i == kPlanItems || e.width < 1 || static_cast<int64_t>(e.width) * e.repeat > INT32_MAX) return false;
    plan->signatures[i] = ItemSignature(e.width, e.repeat);
    plan->lengths[i] = e.width * e.repeat;
  }
  if (i == c.count || c.elements[i].kind != LayoutElement::kEnd) return false;
  plan->kind = LayoutPlan::kCharItems;
  plan->items = i;
  return true;
}

// Quoted text and I fields of 1 to 16 columns, each I once, up to the end,
// placing 1 to kTemplateLength characters, with at most kTemplateSlots I
// fields. The template holds the text, blanks in the slots and after it.
bool FindTemplate(const CompiledLayout& c, LayoutPlan* plan) {
  int32_t placed = 0;
  int32_t slots = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    const LayoutElement& e = c.elements[i];
    if (e.kind == LayoutElement::kEnd) {
      if (placed == 0) return false;  // nothing to fill: the walk places nothing too
      for (int32_t k = placed; k < kTemplateLength; ++k) plan->text[k] = ' ';
      plan->kind = LayoutPlan::kTemplate;
      plan->items = slots;
      plan->placed = placed;
      return true;
    }
    if (e.kind == LayoutElement::kText) {
      if (e.textLength > kTemplateLength - placed) return false;
      for (int32_t k = 0; k < e.textLength; ++k) plan->text[placed + k] = e.text[k];
      placed += e.textLength;
      continue;
    }
    if (e.kind != LayoutElement::kData || e.descriptor != 'I' || e.repeat != 1 || e.width < 1 || e.width > 16 ||
        e.width > kTemplateLength - placed || slots == kTemplateSlots)
      return false;
    plan->slots[slots++] = {static_cast<uint8_t>(placed), static_cast<uint8_t>(e.width)};
    for (int32_t k = 0; k < e.width; ++k) plan->text[placed + k] = ' ';
    placed += e.width;
  }
  return false;
}

}  // namespace

LayoutPlan ChooseLayoutPlan(const CompiledLayout& c) {
  LayoutPlan plan;
  if (FindCharItems(c, &plan)) return plan;
  plan = LayoutPlan{};
  if (FindTemplate(c, &plan)) return plan;
  return LayoutPlan{};
}

}  // namespace recio
