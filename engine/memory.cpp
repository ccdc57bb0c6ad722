#include "engine/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/node.h"
#include "engine/system_memory.h"

namespace {

[[noreturn]] void DefaultOutOfMemory(size_t requestedBytes) {
  std::fprintf(stderr, "marrowfen: out of memory: could not allocate %zu bytes; rendering stopped\n",
               requestedBytes);
  std::_Exit(3);
}

OutOfMemoryHandler outOfMemoryHandler = DefaultOutOfMemory;
size_t blocksInUse = 0;

// Blocks released during the current tick. It starts with room for 65,536 entries and grows
// if a tick releases more, instead of overflowing.
std::vector<void*>& ReleaseList() {
  static std::vector<void*> list = [] {
    std::vector<void*> v;
    v.reserve(65536);
    return v;
  }();
  return list;
}

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  outOfMemoryHandler = handler ? handler : DefaultOutOfMemory;
}

void* AllocZeroed(size_t size) {
  void* block = SystemAllocZeroed(size);
  if (block == nullptr) {
    outOfMemoryHandler(size);
    DefaultOutOfMemory(size);  // a handler must not return; never hand out a null block
  }
  if ((reinterpret_cast<uintptr_t>(block) & 15) != 0) {
    std::fprintf(stderr, "marrowfen: the system allocator returned a block not 16-byte aligned\n");
    std::abort();
  }
  blocksInUse += 1;
  return block;
}

void DeferFree(void* block) { ReleaseList().push_back(block); }

void FreeBlock(void* block) {
  if (block == nullptr) return;
  SystemFree(block);
  blocksInUse -= 1;
}

void FlushReleaseList() {
  std::vector<void*>& list = ReleaseList();
  while (!list.empty()) {
    FreeBlock(list.back());
    list.pop_back();
  }
}

size_t ReleaseListCount() { return ReleaseList().size(); }

size_t BlocksInUse() { return blocksInUse; }

void ReleaseSubgraph(Node* node) {
  if (node == nullptr || node->shared != 0) return;
  node->shared = 1;
  if (node->buffer != nullptr) DeferFree(node->buffer);
  for (int i = 0; i < node->inputCount; ++i) ReleaseSubgraph(node->inputs[i]);
  DeferFree(node);
}
