// Small helpers for unit tests: where a built node or constant lives in the Patch, the engine's
// noise sequence worked out from its generator's definition, and bit-exact comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graph.h"
#include "engine/patch_file.h"
#include "engine/stereo.h"
#include "tools/common/patch_builder.h"
#include "units/catalogue.h"

// The word index of a node or constant of a Patch made by PatchBuilder::Build.
inline uint32_t WordOf(const PatchData& patch, PatchBuilder::Ref ref) {
  if (ref.kind == 2) return patch.firstMonoWord + 2 * static_cast<uint32_t>(ref.index);
  if (ref.kind == 3) return patch.firstStereoWord + 4 * static_cast<uint32_t>(ref.index);
  uint32_t word = 0;
  for (int record = 0; record < ref.index; ++record) {
    uint16_t header = patch.words[word];
    word += 1 + HeaderInputCount(header) + UnitTable[HeaderType(header)].paramWords;
  }
  return word;
}

// The first `count` NoiseSource values: per lane x <- 16007 x mod 2^32 as a signed 32-bit
// number times 2^-31; the left lane runs from seed 31337, the right from seed 1.
inline std::vector<StereoPair> NoiseDraws(int count) {
  std::vector<StereoPair> draws;
  uint32_t left = 31337, right = 1;
  for (int i = 0; i < count; ++i) {
    left *= 16007u;
    right *= 16007u;
    draws.push_back(Pair(static_cast<int32_t>(left) * 0x1p-31, static_cast<int32_t>(right) * 0x1p-31));
  }
  return draws;
}

inline bool SameBits(double a, double b) { return Bits(a) == Bits(b); }
