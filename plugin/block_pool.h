// Blocks for the engine's voices, taken and given back while the instrument plays without
// asking the system: one slab per block size, sized when a patch is loaded, and a stack of
// the free blocks of each slab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine_state.h"

struct PoolDemand {
  size_t bytes;     // block size
  uint32_t blocks;  // how many may be live at once
};

class BlockPool {
 public:
  // Allocates every slab now (this is the only place the pool asks the system).
  explicit BlockPool(const std::vector<PoolDemand>& demands);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of exactly a demanded size, zeroed unless `cleared` is false (then it holds what
  // its last user left), or null when that size has none left (or was never demanded): the
  // allocator then asks the system, and `Overdrawn` counts it.
  void* Take(size_t bytes, bool cleared = true);
  // False when the block is not from this pool.
  bool Give(void* block);

  // The engine's allocator: the pool first, the system for what the pool does not hold.
  BlockAllocator Allocator() { return BlockAllocator{this, AllocZeroed, Release, AllocUncleared}; }
  uint32_t Overdrawn() const { return overdrawn_; }

 private:
  struct Slab {
    size_t bytes = 0;
    uint32_t blocks = 0;
    uint8_t* memory = nullptr;
    std::vector<void*> free;  // reserved to `blocks`, never grows
  };
  static void* AllocZeroed(void* context, size_t bytes);
  static void* AllocUncleared(void* context, size_t bytes);
  static void Release(void* context, void* block);

  std::vector<Slab> slabs_;
  uint32_t overdrawn_ = 0;
};
