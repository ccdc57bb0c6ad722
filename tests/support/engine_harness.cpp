/*
 * Runs a patch and song through the engine for the tests. The constructor keeps its own patch,
 * song and bank, reports refusals from CheckPatch and CheckSong as test failures, and calls
 * InitEngine; the destructor calls ShutdownEngine. RunTicks and RunSamples call BeginRender once
 * on first use, then advance position_ one RunTick at a time and return the stereo samples. L and
 * R read a sample's two lanes.
 */
#include "tests/support/engine_harness.h"

#include <gtest/gtest.h>

#include "core/numerics.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"

std::vector<uint8_t> SilentSong(uint32_t length, uint32_t samplesPerTick, float tempo) {
  return BuildSong(tempo, length, samplesPerTick, {});
}

// An empty bank reaches InitEngine as a null pointer with size 0. The song is checked even when
// check is false.
EngineHarness::EngineHarness(const PatchData& patch, std::vector<uint8_t> song, std::vector<uint8_t> bank,
                             bool check, BlockAllocator allocator)
    : patch_(patch), song_(std::move(song)), bank_(std::move(bank)) {
  engine_->allocator = allocator;
  if (check) {
    std::string error = CheckPatch(patch_);
    EXPECT_EQ(error, "") << "the test's patch was refused";
  }
  EXPECT_EQ(CheckSong(song_.data(), song_.size()), "") << "the test's song was refused";
  InitEngine(*engine_, song_.data(), patch_.words.data(), patch_.firstMonoWord, patch_.firstStereoWord,
             patch_.wordCount(), bank_.empty() ? nullptr : bank_.data(), static_cast<uint32_t>(bank_.size()));
}

EngineHarness::~EngineHarness() { ShutdownEngine(*engine_); }

void EngineHarness::Shutdown() { ShutdownEngine(*engine_); }

std::vector<StereoPair> EngineHarness::RunTicks(uint32_t ticks) {
  RenderNumerics numerics;
  if (!begun_) {
    BeginRender(*engine_);
    begun_ = true;
  }
  const uint32_t samplesPerTick = engine_->samplesPerTick;
  // Widening to size_t before the multiply keeps ticks * samplesPerTick from wrapping in 32 bits.
  std::vector<StereoPair> out(size_t{ticks} * samplesPerTick);
  // RunTick returns the next position, which feeds the following tick and later calls.
  for (uint32_t t = 0; t < ticks; ++t) position_ = RunTick(*engine_, position_, out.data() + size_t{t} * samplesPerTick);
  return out;
}

std::vector<StereoPair> EngineHarness::RunSamples(uint32_t samples) {
  if (!begun_) {
    RenderNumerics numerics;
    BeginRender(*engine_);
    begun_ = true;
  }
  // Rounds up to whole ticks and then trims the output. For example, 70 samples at 64 per tick
  // runs 2 ticks (128 samples) and keeps the first 70.
  uint32_t ticks = (samples + engine_->samplesPerTick - 1) / engine_->samplesPerTick;
  std::vector<StereoPair> out = RunTicks(ticks);
  out.resize(samples);
  return out;
}

double L(StereoPair v) { return Lane0(v); }
double R(StereoPair v) { return Lane1(v); }
