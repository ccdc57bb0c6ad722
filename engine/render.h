// The render driver: tick by tick, the event scan, one pull of the root per sample, the
// conversion to floats, progress, and the release of freed memory after every tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/stereo.h"

// Frames the RenderBuffer holds beyond the Song's length: half a second of silence.
constexpr uint32_t kRenderTailFrames = 22050;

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

// Frames the RenderBuffer must have for a Song: its length plus the silent tail.
uint64_t RenderBufferFrames(uint32_t songLength);
// Frames a render writes: the Song's length rounded up to whole ticks.
uint64_t RenderedFrames(uint32_t songLength, uint32_t samplesPerTick);

// The render thread's work, after InitEngine: writes interleaved left/right floats.
void RenderSong(float* frames, const RenderHost& host);

// Steps of the render loop, for hosts (tests, benchmarks) that drive it themselves under
// RenderNumerics: BeginRender once, then RunTick for each tick.
void BeginRender();
// Scans the events due at `position`, computes samplesPerTick samples into `out` (may be
// null), frees what the tick released. Returns the new position.
uint32_t RunTick(uint32_t position, StereoPair* out);
