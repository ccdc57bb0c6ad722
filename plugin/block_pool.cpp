/*
 * Preallocates fixed-size blocks so the engine can allocate while playing without asking the
 * system. The constructor cuts one slab per demanded size into 16-byte strides. Take pops a free
 * block of exactly that size, and Give pushes back any block lying inside a slab. The callbacks
 * behind Allocator fall back to calloc, malloc and free.
 */
#include "plugin/block_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr size_t kBlockAlignment = 16;

// Rounds up to a multiple of 16, for example 40 to 48, so every block starts aligned and the slab
// size is a valid aligned_alloc size.
size_t RoundUp(size_t bytes) { return (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment; }
}  // namespace

BlockPool::BlockPool(const std::vector<PoolDemand>& demands) {
  for (const PoolDemand& d : demands) {
    if (d.blocks == 0) continue;
    Slab slab;
    slab.bytes = d.bytes;
    slab.blocks = d.blocks;
    const size_t stride = RoundUp(d.bytes);
    slab.memory = static_cast<uint8_t*>(std::aligned_alloc(kBlockAlignment, stride * d.blocks));
    if (slab.memory == nullptr) throw std::bad_alloc();
    // Touched now, so that no page is first mapped while the instrument plays.
    std::memset(slab.memory, 0, stride * d.blocks);
    slab.free.reserve(d.blocks);
    // Blocks are pushed from the last one down, so the first Take returns the block at offset 0.
    for (uint32_t i = d.blocks; i > 0; --i) slab.free.push_back(slab.memory + (i - 1) * stride);
    slabs_.push_back(std::move(slab));
  }
}

void* BlockPool::AllocZeroed(void* context, size_t bytes) {
  void* block = static_cast<BlockPool*>(context)->Take(bytes);
  return block != nullptr ? block : std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* BlockPool::AllocUncleared(void* context, size_t bytes) {
  void* block = static_cast<BlockPool*>(context)->Take(bytes, false);
  return block != nullptr ? block : std::malloc(bytes == 0 ? 1 : bytes);
}

void BlockPool::Release(void* context, void* block) {
  // A block outside every slab came from the calloc or malloc fallback, so it goes back to the
  // system.
  if (!static_cast<BlockPool*>(context)->Give(block)) std::free(block);
}

BlockPool::~BlockPool() {
  for (Slab& slab : slabs_) std::free(slab.memory);
}

void* BlockPool::Take(size_t bytes, bool cleared) {
  for (Slab& slab : slabs_) {
    if (slab.bytes != bytes) continue;
    if (slab.free.empty()) break;
    void* block = slab.free.back();
    slab.free.pop_back();
    // Zeroing happens when a block is taken, not when it is given back, so an uncleared take sees
    // its last user's data.
    if (cleared) std::memset(block, 0, bytes);
    return block;
  }
  overdrawn_ += 1;
  return nullptr;
}

bool BlockPool::Give(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  for (Slab& slab : slabs_) {
    if (p >= slab.memory && p < slab.memory + RoundUp(slab.bytes) * slab.blocks) {
      slab.free.push_back(block);
      return true;
    }
  }
  return false;
}
