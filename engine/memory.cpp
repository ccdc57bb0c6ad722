/*
 * Hands out zeroed, 16-byte aligned blocks and takes them back at the end of the tick. AllocZeroed
 * asks the host's BlockSource first, then the system, and counts each block it returns. DeferFree
 * only queues a block. FlushReleaseList later hands each queued block to the source set at that
 * moment, or to the system when that source refuses it, and lowers the count.
 */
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
  // Exits with status 3; std::_Exit skips the atexit handlers.
  std::_Exit(3);
}

OutOfMemoryHandler outOfMemoryHandler = DefaultOutOfMemory;
size_t blocksInUse = 0;
const BlockSource* blockSource = nullptr;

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
  // A null handler restores the default.
  outOfMemoryHandler = handler ? handler : DefaultOutOfMemory;
}

void SetBlockSource(const BlockSource* source) { blockSource = source; }

void* AllocZeroed(size_t size) {
  void* block = blockSource != nullptr ? blockSource->take(blockSource->context, size) : nullptr;
  if (block == nullptr) block = SystemAllocZeroed(size);
  if (block == nullptr) {
    outOfMemoryHandler(size);
    DefaultOutOfMemory(size);  // a handler must not return; never hand out a null block
  }
  // Any of the low four address bits set, as in an address ending in 8, aborts the render.
  if ((reinterpret_cast<uintptr_t>(block) & 15) != 0) {
    std::fprintf(stderr, "marrowfen: the system allocator returned a block not 16-byte aligned\n");
    std::abort();
  }
  blocksInUse += 1;
  return block;
}

void DeferFree(void* block) { ReleaseList().push_back(block); }

void FlushReleaseList() {
  std::vector<void*>& list = ReleaseList();
  while (!list.empty()) {
    void* block = list.back();
    if (blockSource == nullptr || !blockSource->give(blockSource->context, block)) SystemFree(block);
    list.pop_back();
    blocksInUse -= 1;
  }
}

size_t ReleaseListCount() { return ReleaseList().size(); }

size_t BlocksInUse() { return blocksInUse; }

void ReleaseSubgraph(Node* node) {
  if (node == nullptr || node->shared != 0) return;
  // The Node is marked shared before the recursion, so every later visit returns at once; a Node
  // reached by two paths, or through a cycle, is queued only once.
  node->shared = 1;
  if (node->buffer != nullptr) DeferFree(node->buffer);
  for (int i = 0; i < node->inputCount; ++i) ReleaseSubgraph(node->inputs[i]);
  DeferFree(node);
}
