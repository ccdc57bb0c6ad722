// The engine's white-noise sequence computed on its own: two 32-bit congruential generators
// (x <- 16007 x mod 2^32), the left output from the seed 31337 and the right from the seed 1,
// each scaled by 2^-31. Tests use it to know which draw a unit received.
#pragma once

#include <cstdint>

#include "core/stereo.h"

struct NoiseReference {
  uint32_t left = 31337;
  uint32_t right = 1;
  StereoPair Next() {
    left *= 16007u;
    right *= 16007u;
    constexpr double kScale = 1.0 / 2147483648.0;
    return Pair(static_cast<int32_t>(left) * kScale, static_cast<int32_t>(right) * kScale);
  }
};

// The first Node of a type in the running engine (word order), or null.
struct Engine;
struct Node;
Node* FindNodeOfType(const Engine& engine, uint32_t type);
