// PrepareLayout: a constant layout for the program's statements.
#include <cstring>

#include "recio/statements/statement.h"

namespace recio {

Layout PrepareLayout(const char* text) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (const CompiledLayout* form = CompileConstantLayout(text, length)) return CompiledLayoutOf(*form);
  return LayoutField(text, length);
}

}  // namespace recio
