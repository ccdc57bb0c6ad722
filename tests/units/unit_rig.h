// Small helpers for unit tests: where a built node or constant lives in the Patch, the first
// draws of the engine's noise sequence, and bit-exact comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "engine/patch_file.h"
#include "core/stereo.h"
#include "tests/units/noise_reference.h"
#include "tools/common/patch_builder.h"
#include "engine/catalogue.h"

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

// The first `count` NoiseSource values.
inline std::vector<StereoPair> NoiseDraws(int count) {
  NoiseReference noise;
  std::vector<StereoPair> draws;
  for (int i = 0; i < count; ++i) draws.push_back(noise.Next());
  return draws;
}

inline bool SameBits(double a, double b) { return Bits(a) == Bits(b); }
