// Random well-formed pieces: graphs of every unit this build has, with cycles, voices and
// odd parameter values, and songs of random notes and controllers. For robustness tests and
// fuzzing: whatever the checkers accept must render without a memory error, the same way twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/patch_file.h"

// Draws from the given bytes first (so a fuzzer steers the shape), then from a generator.
struct RandomDraws {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t used = 0;
  uint64_t state = 0x9E3779B97F4A7C15u;
  uint32_t Below(uint32_t bound);  // 0 <= value < bound (bound >= 1)
  bool Chance(uint32_t percent) { return Below(100) < percent; }
};

struct RandomPiece {
  PatchData patch;
  std::vector<uint8_t> song;
};

// A piece both checkers accept (it retries until they do).
RandomPiece MakeRandomPiece(RandomDraws& draws);
// The piece of seed n: the same one for every test and tool that names it by number.
RandomPiece MakeRandomPiece(uint64_t seed);
