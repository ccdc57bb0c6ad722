// Random well-formed pieces, every unit this build has: whatever the checkers accept renders
// without a memory error (the sanitizer build runs this too) and the same way twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/memory.h"
#include "tests/support/engine_harness.h"
#include "sequencer/song.h"
#include "tools/common/random_patch.h"

namespace {
// A bank of three waves of 16-bit samples, the shape the bank scan reads.
std::vector<uint8_t> SmallBank() {
  std::vector<uint8_t> bank;
  for (uint32_t length : {64u, 2u, 1000u}) {
    for (char c : std::string("data")) bank.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i) bank.push_back(static_cast<uint8_t>(length >> (8 * i)));
    for (uint32_t i = 0; i < length; ++i) bank.push_back(static_cast<uint8_t>(i * 37));
  }
  return bank;
}

// The C library's blocks, with every uncleared one filled with not-a-number bytes, as memory
// that a released voice's ring left behind may be. Counts the uncleared blocks it gave.
struct GarbageAllocator {
  uint32_t uncleared = 0;
  static void* AllocZeroed(void*, size_t bytes) { return std::calloc(bytes, 1); }
  static void Release(void*, void* block) { std::free(block); }
  static void* AllocUncleared(void* context, size_t bytes) {
    static_cast<GarbageAllocator*>(context)->uncleared += 1;
    void* block = std::malloc(bytes);
    if (block != nullptr) std::memset(block, 0xFF, bytes);
    return block;
  }
  BlockAllocator Allocator() { return BlockAllocator{this, AllocZeroed, Release, AllocUncleared}; }
};

std::vector<uint64_t> Render(const RandomPiece& piece, BlockAllocator allocator = StandardBlockAllocator()) {
  EngineHarness h(piece.patch, piece.song, {}, true, allocator);
  const uint32_t length = ReadSongHeader(piece.song.data()).length;
  std::vector<uint64_t> bits;
  for (StereoPair v : h.RunSamples(length)) {
    bits.push_back(Bits(Lane0(v)));
    bits.push_back(Bits(Lane1(v)));
  }
  return bits;
}
}  // namespace

TEST(RandomPieces, RenderTheSameWayTwice) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    RandomPiece piece = MakeRandomPiece(seed);
    std::vector<uint64_t> first = Render(piece);
    EXPECT_EQ(first, Render(piece)) << "seed " << seed;
  }
}

// Delay rings are allocated uncleared: what they read before they have written must be the
// zeros of a cleared ring, whatever the memory held.
TEST(RandomPieces, RenderAlikeWithDelayRingsOverOldMemory) {
  GarbageAllocator garbage;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    RandomPiece piece = MakeRandomPiece(seed);
    EXPECT_EQ(Render(piece, garbage.Allocator()), Render(piece)) << "seed " << seed;
  }
  EXPECT_GE(garbage.uncleared, 20u) << "too few delay rings to show anything";
}

// Every block the engine took (nodes, voices, delay rings, tables, the bank's waves, the node
// table itself) goes back through the allocator that made it.
TEST(RandomPieces, LeaveNoBlockInUseAfterShutdown) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    RandomPiece piece = MakeRandomPiece(seed);
    EngineHarness h(piece.patch, piece.song, SmallBank());
    const uint32_t length = ReadSongHeader(piece.song.data()).length;
    h.RunSamples(length);
    EXPECT_GT(BlocksInUse(h.engine()), 0u);
    h.Shutdown();
    EXPECT_EQ(BlocksInUse(h.engine()), 0u) << "seed " << seed;
  }
}
