// Runs a Patch and a Song in the engine, tick by tick, under the render's numeric
// environment, and gives tests the doubles of the root's output and access to every Node.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine_state.h"
#include "core/graph.h"
#include "core/node.h"
#include "engine/patch_file.h"
#include "core/stereo.h"

// A Song with no events: `length` samples at the given tick size and tempo.
std::vector<uint8_t> SilentSong(uint32_t length, uint32_t samplesPerTick = 64, float tempo = 120.0f);

class EngineHarness {
 public:
  // Checks the Patch (unless told not to) and the Song, then runs InitEngine on its own engine,
  // whose blocks come from `allocator`.
  EngineHarness(const PatchData& patch, std::vector<uint8_t> song, std::vector<uint8_t> bank = {},
                bool check = true, BlockAllocator allocator = StandardBlockAllocator());
  ~EngineHarness();
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // Runs whole ticks: the event scan, samplesPerTick pulls of the root, the release flush.
  // Returns the root's output of every sample.
  std::vector<StereoPair> RunTicks(uint32_t ticks);
  // Runs ticks until at least `samples` samples have been computed, returns exactly those.
  std::vector<StereoPair> RunSamples(uint32_t samples);

  // Shuts the engine down before the harness goes (the destructor then has nothing to do).
  void Shutdown();

  Node* NodeAt(uint32_t word) const { return engine_->nodeTable[word]; }
  Engine& engine() { return *engine_; }
  const PatchData& patch() const { return patch_; }
  uint32_t position() const { return position_; }

 private:
  std::unique_ptr<Engine> engine_ = std::make_unique<Engine>();
  PatchData patch_;
  std::vector<uint8_t> song_;
  std::vector<uint8_t> bank_;
  bool begun_ = false;
  uint32_t position_ = 0;
};

double L(StereoPair v);
double R(StereoPair v);
