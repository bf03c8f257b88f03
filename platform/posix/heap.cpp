// Allocation over the C heap.
#include <malloc.h>

#include <cstdlib>

#include "platform/posix/posix.h"

namespace plat {

void* os::Allocate(size_t size) {
  void* block = std::malloc(size);
  if (!block) detail::FailWith(err::kNotEnoughMemory);
  return block;
}

void* os::Reallocate(void* block, size_t size) {
  void* moved = std::realloc(block, size);
  if (!moved) detail::FailWith(err::kNotEnoughMemory);
  return moved;
}

void Free(void* block) { std::free(block); }

size_t BlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

}  // namespace plat
