// Random well-formed pieces, every unit this build has: whatever the checkers accept renders
// without a memory error (the sanitizer build runs this too) and the same way twice.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/engine_harness.h"
#include "tools/common/random_patch.h"

namespace {
std::vector<uint64_t> Render(const RandomPiece& piece) {
  EngineHarness h(piece.patch, piece.song);
  uint32_t length = 0;
  std::memcpy(&length, piece.song.data() + 4, 4);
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
    RandomDraws draws;
    draws.state = seed * 0x9E3779B97F4A7C15u;
    RandomPiece piece = MakeRandomPiece(draws);
    std::vector<uint64_t> first = Render(piece);
    EXPECT_EQ(first, Render(piece)) << "seed " << seed;
  }
}
