#include "engine/render.h"

#include <vector>

#include "engine/graph.h"
#include "engine/kernels.h"
#include "engine/memory.h"
#include "engine/node.h"
#include "engine/numerics.h"
#include "sequencer/song.h"

namespace {

// Writes a tick's samples as floats, rounding to nearest without flushing: an output too
// small for a normal float becomes a float denormal. The render's own mode is restored after.
__attribute__((noinline)) void ConvertToFloats(const StereoPair* samples, uint32_t count, float* frames) {
  asm volatile("" ::: "memory");
  _mm_setcsr(kNearestMxcsr);
  asm volatile("" ::: "memory");
  for (uint32_t i = 0; i < count; ++i) {
    __m128 pair = _mm_cvtpd_ps(samples[i]);
    _mm_storel_pi(reinterpret_cast<__m64*>(frames + 2 * i), pair);
  }
  asm volatile("" ::: "memory");
  _mm_setcsr(kRenderMxcsr);
  asm volatile("" ::: "memory");
}

inline StereoPair PullRoot() {
  Node* root = NodeTable[kRootWord];
  root->process(root);
  return root->out;
}
}  // namespace

uint64_t RenderBufferFrames(uint32_t songLength) { return uint64_t{songLength} + kRenderTailFrames; }

uint64_t RenderedFrames(uint32_t songLength, uint32_t samplesPerTick) {
  if (static_cast<int32_t>(songLength) <= 0 || samplesPerTick == 0) return 0;
  uint64_t ticks = (uint64_t{songLength} + samplesPerTick - 1) / samplesPerTick;
  return ticks * samplesPerTick;
}

void BeginRender() {
  SongHeader header = ReadSongHeader(SongBytes());
  TempoPair = Splat(static_cast<double>(header.tempo));
  SamplesPerTick = header.samplesPerTick;
  ResetTrackCursors();
}

uint32_t RunTick(uint32_t position, StereoPair* out) {
  ScanSong(position);
  for (uint32_t i = 0; i < SamplesPerTick; ++i) {
    StereoPair sample = PullRoot();
    if (out != nullptr) out[i] = sample;
    SampleClock += 1;
  }
  FlushReleaseList();
  return position + SamplesPerTick;
}

namespace {
// The render loop, with or without a look at the strips after every sample: the plain loop is
// its own instance, so a render without meters does exactly what it did before.
template <bool kTapStrips>
void RenderLoop(float* frames, const RenderHost& host) {
  RenderNumerics numerics;
  BeginRender();
  const uint32_t total = ReadSongHeader(SongBytes()).length;
  std::vector<StereoPair> tick(SamplesPerTick);
  std::vector<StereoPair> strips(kTapStrips ? size_t{SamplesPerTick} * kChannelCount : 0);
  Node* stripNodes[kChannelCount] = {};
  if (kTapStrips) {
    for (int c = 0; c < kChannelCount; ++c) stripNodes[c] = NodeTable[ChannelStripWord(c)];
  }
  int64_t position = 0;
  int lastPercent = 0;
  if (static_cast<int32_t>(total) <= 0) return;
  do {
    ScanSong(static_cast<uint32_t>(position));
    for (uint32_t i = 0; i < SamplesPerTick; ++i) {
      // 64-bit arithmetic: p x 100 never overflows, whatever the length.
      int percent = static_cast<int>((position + i) * 100 / static_cast<int64_t>(total));
      if (percent != lastPercent) {
        if (host.progress != nullptr) host.progress(host.context, percent);
        lastPercent = percent;
      }
      tick[i] = PullRoot();
      if (kTapStrips) {
        for (int c = 0; c < kChannelCount; ++c) strips[size_t{i} * kChannelCount + c] = stripNodes[c]->out;
      }
      SampleClock += 1;
    }
    ConvertToFloats(tick.data(), SamplesPerTick, frames + 2 * position);
    if (kTapStrips) host.strips(host.context, static_cast<uint32_t>(position), strips.data(), SamplesPerTick);
    position += SamplesPerTick;
    if (host.publishedFrames != nullptr) {
      host.publishedFrames->store(static_cast<uint32_t>(position), std::memory_order_release);
    }
    FlushReleaseList();
  } while (position < static_cast<int64_t>(total));
}
}  // namespace

void RenderSong(float* frames, const RenderHost& host) {
  if (host.strips != nullptr) {
    RenderLoop<true>(frames, host);
  } else {
    RenderLoop<false>(frames, host);
  }
  if (host.complete != nullptr) host.complete(host.context);
}
