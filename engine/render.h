// The render driver: tick by tick, the event scan, one evaluation of the root per sample, the
// conversion to floats, progress, and the release of freed memory after every tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/engine_state.h"
#include "core/stereo.h"
#include "sequencer/song.h"

// What the host provides. Callbacks run on the render thread and must not block it.
struct RenderHost {
  void* context = nullptr;
  // A new percentage 1-100, sent at most once per value and in increasing order.
  void (*progress)(void* context, int percent) = nullptr;
  // The last call of the render, after every frame is stored and the environment restored.
  void (*complete)(void* context) = nullptr;
  // Frames stored so far, published (release) after every tick, for a player to follow.
  std::atomic<uint32_t>* publishedFrames = nullptr;
  // For meters only: after every tick, the output of each of the 16 channel strips at each
  // of the tick's samples (16 pairs per sample, channel 0 first), from frame `position` on.
  // Left empty, the render runs its loop without looking at the strips.
  void (*strips)(void* context, uint32_t position, const StereoPair* outputs, uint32_t samples) = nullptr;
};

// The render's percentage as it is reported: floor(p x 100 / total) for every sample p.
struct RenderProgress {
  const RenderHost* host;
  int64_t total;
  int lastPercent;  // 0 until the first report
};

// Steps of the render loop, for RenderSong and for hosts (tests, benchmarks, the plugin) that
// drive it themselves under RenderNumerics: BeginRender once, then RunTick for each tick.
void BeginRender(Engine& engine);

// Scans the events due at `position`, computes samplesPerTick samples into `out` (may be
// null), reports each sample's percentage to `progress` (may be null), copies the output of
// each of the 16 channel strips after every sample into `stripOutputs` (16 pairs per sample,
// channel 0 first; may be null), frees what the tick released. Returns the new position.
uint32_t RunTick(Engine& engine, uint32_t position, StereoPair* out, RenderProgress* progress = nullptr,
                 StereoPair* stripOutputs = nullptr);

// Stores samples as interleaved left/right floats, rounding to nearest as the render does
// (called under RenderNumerics; the render's mode is back in place on return).
void ConvertSamplesToFloats(const StereoPair* samples, uint32_t count, float* frames);

// The render thread's work, after InitEngine: the whole Song as interleaved left/right floats.
void RenderSong(Engine& engine, float* frames, const RenderHost& host);
