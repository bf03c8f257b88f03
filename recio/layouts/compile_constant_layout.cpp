// CompileConstantLayout: the constant layouts, compiled once each.
#include <cstddef>
#include <cstring>
#include <new>

#include "recio/layouts/layout.h"

namespace recio {

namespace {

// The forms of the constant layouts, each with just the elements it has,
// one after another in a small static block. The program prepares a dozen;
// should the block be used up, the caller takes a further constant layout as
// its text, which each statement compiles (or finds kept) as it would a
// field's.
constexpr size_t kConstantRoom = 8192;
alignas(CompiledLayout) unsigned char g_constants[kConstantRoom];
size_t g_constantsUsed = 0;

size_t Rounded(size_t n) { return (n + alignof(CompiledLayout) - 1) / alignof(CompiledLayout) * alignof(CompiledLayout); }

}  // namespace

// Compiled in place at the block's free end, with room for the elements of
// any text, then only the elements it has are kept: the form takes no room
// on the stack.
const CompiledLayout* CompileConstantLayout(const char* text, int32_t length) {
  constexpr size_t kFullSize = sizeof(CompiledLayout) + sizeof(LayoutElement) * kLayoutCapacity;
  if (kFullSize > kConstantRoom - g_constantsUsed) return nullptr;
  unsigned char* at = g_constants + g_constantsUsed;
  CompiledLayout* form = new (at) CompiledLayout;
  form->elements = reinterpret_cast<LayoutElement*>(at + sizeof(CompiledLayout));
  form->capacity = kLayoutCapacity;
  CompileLayoutText(text, length, form);
  form->capacity = form->count;
  g_constantsUsed += Rounded(sizeof(CompiledLayout) + sizeof(LayoutElement) * static_cast<size_t>(form->count));
  return form;
}

}  // namespace recio
