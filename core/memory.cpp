#include "core/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/engine_state.h"
#include "core/node.h"

namespace {

[[noreturn]] void DefaultOutOfMemory(size_t requestedBytes) {
  std::fprintf(stderr, "marrowfen: out of memory: could not allocate %zu bytes; rendering stopped\n",
               requestedBytes);
  std::_Exit(3);
}

// The one process-wide setting of the engine (see SetOutOfMemoryHandler).
std::atomic<OutOfMemoryHandler> processOutOfMemoryHandler{DefaultOutOfMemory};

// calloc and malloc give 16-byte aligned blocks on the 64-bit targets. A delay ring takes the
// uncleared kind: with glibc, freed rings raise the allocator's mapping threshold and later
// ones come from the heap, where calloc would clear all four seconds of them (about 50 us)
// although the delay reads only what it has written.
void* StandardAllocZeroed(void*, size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void StandardRelease(void*, void* block) { std::free(block); }
void* StandardAllocUncleared(void*, size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

// What both kinds of block go through once the allocator has answered.
void* CheckedBlock(Engine& engine, void* block, size_t size) {
  if (block == nullptr) {
    processOutOfMemoryHandler.load()(size);
    DefaultOutOfMemory(size);  // a handler must not return; never hand out a null block
  }
  if ((reinterpret_cast<uintptr_t>(block) & 15) != 0) {
    std::fprintf(stderr, "marrowfen: the system allocator returned a block not 16-byte aligned\n");
    std::abort();
  }
  engine.blocksInUse += 1;
  return block;
}

}  // namespace

BlockAllocator StandardBlockAllocator() {
  return BlockAllocator{nullptr, StandardAllocZeroed, StandardRelease, StandardAllocUncleared};
}

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  processOutOfMemoryHandler.store(handler ? handler : DefaultOutOfMemory);
}

void* AllocZeroed(Engine& engine, size_t size) {
  return CheckedBlock(engine, engine.allocator.allocZeroed(engine.allocator.context, size), size);
}

void* AllocUncleared(Engine& engine, size_t size) {
  const BlockAllocator& a = engine.allocator;
  void* block = a.allocUncleared != nullptr ? a.allocUncleared(a.context, size) : a.allocZeroed(a.context, size);
  return CheckedBlock(engine, block, size);
}

void DeferFree(Engine& engine, void* block) { engine.releaseList.push_back(block); }

void FreeBlock(Engine& engine, void* block) {
  if (block == nullptr) return;
  engine.allocator.release(engine.allocator.context, block);
  engine.blocksInUse -= 1;
}

void FlushReleaseList(Engine& engine) {
  std::vector<void*>& list = engine.releaseList;
  while (!list.empty()) {
    FreeBlock(engine, list.back());
    list.pop_back();
  }
}

size_t ReleaseListCount(const Engine& engine) { return engine.releaseList.size(); }

size_t BlocksInUse(const Engine& engine) { return engine.blocksInUse; }

void ReleaseSubgraph(Engine& engine, Node* node) {
  if (node == nullptr || node->shared != 0) return;
  node->shared = 1;
  if (node->buffer != nullptr) DeferFree(engine, node->buffer);
  for (int i = 0; i < node->inputCount; ++i) ReleaseSubgraph(engine, node->inputs[i]);
  DeferFree(engine, node);
}
