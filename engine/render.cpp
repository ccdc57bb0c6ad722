/*
 * Drives the render. BeginRender takes the tempo and tick length from the song header and resets
 * the track cursors. Each RunTick then scans the events at its position, evaluates the root once
 * per sample and frees what the tick released. RenderSong repeats ticks over the song's length,
 * converts each to floats, feeds the host's callbacks and publishes the frame count.
 */
#include "engine/render.h"

#include <vector>

#include "core/evaluation_plan.h"
#include "core/graph.h"
#include "core/memory.h"
#include "core/node.h"
#include "core/numerics.h"

namespace {

// Writes a tick's samples as floats, rounding to nearest without flushing: an output too
// small for a normal float becomes a float denormal. The render's own mode is restored after.
__attribute__((noinline)) void ConvertToFloats(const StereoPair* samples, uint32_t count, float* frames) {
  // The empty asm statements with a memory clobber keep the compiler from moving sample loads or
  // frame stores across either MXCSR write.
  asm volatile("" ::: "memory");
  _mm_setcsr(kNearestMxcsr);
  asm volatile("" ::: "memory");
  for (uint32_t i = 0; i < count; ++i) {
    // Each StereoPair converts to two floats in the low half, and the low 64 bits are stored as
    // one interleaved left/right frame.
    __m128 pair = _mm_cvtpd_ps(samples[i]);
    _mm_storel_pi(reinterpret_cast<__m64*>(frames + 2 * i), pair);
  }
  asm volatile("" ::: "memory");
  _mm_setcsr(kRenderMxcsr);
  asm volatile("" ::: "memory");
}

void ReportProgress(RenderProgress& progress, int64_t p) {
  // 64-bit arithmetic: p x 100 never overflows, whatever the length.
  int percent = static_cast<int>(p * 100 / progress.total);
  // A report is sent only when the floor changes. With total 44100, samples 0 to 440 give 0 and
  // are never sent, and sample 441 sends 1.
  if (percent == progress.lastPercent) return;
  if (progress.host->progress != nullptr) progress.host->progress(progress.host->context, percent);
  progress.lastPercent = percent;
}

}  // namespace

void ConvertSamplesToFloats(const StereoPair* samples, uint32_t count, float* frames) {
  ConvertToFloats(samples, count, frames);
}

void BeginRender(Engine& engine) {
  SongHeader header = ReadSongHeader(engine.songBytes);
  engine.tempoPair = Splat(static_cast<double>(header.tempo));
  engine.samplesPerTick = header.samplesPerTick;
  ResetTrackCursors(engine);
}

uint32_t RunTick(Engine& engine, uint32_t position, StereoPair* out, RenderProgress* progress,
                 StereoPair* stripOutputs) {
  ScanSong(engine, position);
  Node* root = engine.nodeTable[kRootWord];
  for (uint32_t i = 0; i < engine.samplesPerTick; ++i) {
    if (progress != nullptr) ReportProgress(*progress, int64_t{position} + i);
    // A non-empty evaluation plan replaces the root's own process call.
    if (engine.rootPlan.length > 0) {
      RunPlan(engine, engine.rootPlan);
    } else {
      root->process(engine, root);
    }
    if (out != nullptr) out[i] = root->out;
    if (stripOutputs != nullptr) {
      for (int c = 0; c < kChannelCount; ++c) {
        stripOutputs[size_t{i} * kChannelCount + c] = engine.nodeTable[ChannelStripWord(c)]->out;
      }
    }
    engine.sampleClock += 1;
  }
  // Freed memory is released once per tick, after all of its samples, not inside the sample loop.
  FlushReleaseList(engine);
  return position + engine.samplesPerTick;
}

void RenderSong(Engine& engine, float* frames, const RenderHost& host) {
  {
    RenderNumerics numerics;
    BeginRender(engine);
    const uint32_t total = ReadSongHeader(engine.songBytes).length;
    std::vector<StereoPair> tick(engine.samplesPerTick);
    std::vector<StereoPair> strips(host.strips != nullptr ? size_t{engine.samplesPerTick} * kChannelCount : 0);
    StereoPair* stripOutputs = host.strips != nullptr ? strips.data() : nullptr;
    RenderProgress progress{&host, static_cast<int64_t>(total), 0};
    int64_t position = 0;
    // Read as signed, a length of zero or one with its top bit set renders nothing.
    if (static_cast<int32_t>(total) > 0) {
      // The loop runs whole ticks only. With length 1000 and 256 samples per tick it runs four
      // ticks and stores 1024 frames.
      do {
        RunTick(engine, static_cast<uint32_t>(position), tick.data(), &progress, stripOutputs);
        ConvertToFloats(tick.data(), engine.samplesPerTick, frames + 2 * position);
        if (stripOutputs != nullptr) {
          host.strips(host.context, static_cast<uint32_t>(position), stripOutputs, engine.samplesPerTick);
        }
        position += engine.samplesPerTick;
        // The release order makes the frames stored above visible to a reader that loads this
        // count with acquire.
        if (host.publishedFrames != nullptr) {
          host.publishedFrames->store(static_cast<uint32_t>(position), std::memory_order_release);
        }
      } while (position < static_cast<int64_t>(total));
    }
  }
  if (host.complete != nullptr) host.complete(host.context);
}
