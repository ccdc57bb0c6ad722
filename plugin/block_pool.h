// Blocks for the engine's voices, taken and given back while the instrument plays without
// asking the system: one slab per block size, sized when a patch is loaded, and a stack of
// the free blocks of each slab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/memory.h"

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

  // A zeroed block of exactly a demanded size, or null when that size has none left (or was
  // never demanded): the engine then asks the system, and `Overdrawn` counts it.
  void* Take(size_t bytes);
  // False when the block is not from this pool.
  bool Give(void* block);

  // For AllocZeroed and FlushReleaseList.
  const BlockSource* Source() const { return &source_; }
  uint32_t Overdrawn() const { return overdrawn_; }

 private:
  struct Slab {
    size_t bytes = 0;
    uint32_t blocks = 0;
    uint8_t* memory = nullptr;
    std::vector<void*> free;  // reserved to `blocks`, never grows
  };
  std::vector<Slab> slabs_;
  BlockSource source_;
  uint32_t overdrawn_ = 0;
};
