// An engine record for tests that drive units, kernels or the bank scan by hand, outside a
// patch: zeroed, its noise seeded, the Song's tempo at 120 and its current voice the all-zero
// record.
#pragma once

#include <memory>

#include "core/engine_state.h"
#include "core/kernels.h"

inline std::unique_ptr<Engine> MakeTestEngine() {
  auto engine = std::make_unique<Engine>();
  SeedNoise(*engine);
  engine->tempoPair = Splat(120.0);
  engine->currentVoice = &engine->noVoice;
  return engine;
}
