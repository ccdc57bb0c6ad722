#include "app/platform/system_memory.h"

#include <windows.h>

#include <cstdint>

// GlobalAlloc promises zero-filled blocks aligned to 8 bytes, not 16. The block therefore
// starts 8 or 16 bytes into an allocation 16 bytes larger, whichever is 16-byte aligned, and
// the 8 bytes before it hold the allocation's own start for SystemFree.
namespace {
void* SystemAllocZeroed(void*, size_t bytes) {
  void* start = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes + 16);
  if (start == nullptr) return nullptr;
  uintptr_t s = reinterpret_cast<uintptr_t>(start);
  uintptr_t block = (s + 16) & ~uintptr_t{15};
  reinterpret_cast<void**>(block)[-1] = start;
  return reinterpret_cast<void*>(block);
}

void SystemFree(void*, void* block) {
  if (block != nullptr) GlobalFree(static_cast<void**>(block)[-1]);
}
}  // namespace

// Every block is zero-filled here, delay rings too: there is no uncleared kind.
BlockAllocator SystemBlockAllocator() { return BlockAllocator{nullptr, SystemAllocZeroed, SystemFree, nullptr}; }
