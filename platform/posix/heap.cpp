// Allocation over the C heap.
#include <malloc.h>

#include <cstdlib>

#include "platform/posix/posix.h"

namespace plat {

namespace {

// The C heap grows by the block and a pad of its own (128 KiB), and under a
// tight data limit the pad alone can be refused. A block that cannot be had
// with the pad is asked for once more without it, and from then on the heap
// grows by what each block needs.
template <typename Get>
void* WithoutPadOnFailure(Get get) {
  void* block = get();
  if (!block) {
    mallopt(M_TOP_PAD, 0);
    block = get();
  }
  if (!block) detail::FailWith(err::kNotEnoughMemory);
  return block;
}

}  // namespace

void* os::Allocate(size_t size) {
  return WithoutPadOnFailure([size] { return std::malloc(size); });
}

void* os::Reallocate(void* block, size_t size) {
  return WithoutPadOnFailure([block, size] { return std::realloc(block, size); });
}

void Free(void* block) { std::free(block); }

size_t BlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

}  // namespace plat
