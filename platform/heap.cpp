// Allocation over the C heap. A request for 0 bytes still gets a block of its
// own, so nullptr always means that no memory could be had (LastError 8, or
// the injected code in a test build).
#include <malloc.h>

#include <cstdlib>

#include "platform/fault_seam.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace plat {

void* Allocate(size_t size) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kAlloc, -1, &code)) {
    detail::FailWith(code);
    return nullptr;
  }
  void* block = std::malloc(size ? size : 1);
  if (!block) detail::FailWith(err::kNotEnoughMemory);
  return block;
}

// On failure the old block is left as it was.
void* Reallocate(void* block, size_t size) {
  if (!block) return Allocate(size);
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kAlloc, -1, &code)) {
    detail::FailWith(code);
    return nullptr;
  }
  void* moved = std::realloc(block, size ? size : 1);
  if (!moved) detail::FailWith(err::kNotEnoughMemory);
  return moved;
}

void Free(void* block) { std::free(block); }

size_t BlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

}  // namespace plat
