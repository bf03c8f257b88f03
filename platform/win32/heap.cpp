// Allocation from the process heap.
#include "platform/win32/win32.h"

namespace plat {

void* os::Allocate(size_t size) {
  void* block = ::HeapAlloc(::GetProcessHeap(), 0, size);
  // HeapAlloc sets no last error when it fails, so the code is supplied here.
  if (!block) detail::FailWith(err::kNotEnoughMemory);
  return block;
}

void* os::Reallocate(void* block, size_t size) {
  void* moved = ::HeapReAlloc(::GetProcessHeap(), 0, block, size);
  // On failure the old block is left as it was and still has to be freed.
  if (!moved) detail::FailWith(err::kNotEnoughMemory);
  return moved;
}

void Free(void* block) {
  if (block) ::HeapFree(::GetProcessHeap(), 0, block);
}

size_t BlockSize(const void* block) {
  if (!block) return 0;
  const SIZE_T size = ::HeapSize(::GetProcessHeap(), 0, block);
  // HeapSize reports failure as the largest SIZE_T; it becomes 0, the same answer as for null or a
  // zero-byte block.
  return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

}  // namespace plat
