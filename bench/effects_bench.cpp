// Time per sample of the noise units, the delay lines and the Reverb, each in a small
// shared graph rendered tick by tick as the render loop does, next to an empty graph (root,
// strips, lists) as the baseline. Subtract the baseline to get the units' own cost.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/graph.h"
#include "core/memory.h"
#include "core/node.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "units/buffers.h"
#include "core/unit_type.h"

namespace {

constexpr uint32_t kSamplesPerTick = 64;

using Graph = std::function<void(PatchBuilder&)>;

// A signal for the effects: white noise, so that every lane carries something.
PatchBuilder::Ref Source(PatchBuilder& b) { return b.Node(kColoredNoiseType, {b.Constant(0.0f), b.Constant(0.5f)}); }

void RenderGraph(benchmark::State& state, const Graph& graph) {
  PatchBuilder b;
  graph(b);
  PatchData patch = b.Build();
  std::vector<uint8_t> song = BuildSong(120.0f, 0x7FFFFFFF, kSamplesPerTick, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  StereoPair out[kSamplesPerTick];
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t position = 0;
    for (auto _ : state) {
      position = RunTick(engine, position, out);
      benchmark::DoNotOptimize(out);
    }
  }
  // Seconds per sample of CPU time, printed with its SI prefix (58n is 58 ns).
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kSamplesPerTick),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ShutdownEngine(engine);
}

void EffectsBaseline(benchmark::State& state) {
  RenderGraph(state, [](PatchBuilder& b) { b.SetOutput(b.Constant(0.25f)); });
}

// ColoredNoise between pink and brown (both filters and the walk) and a RandomValue.
void Noise(benchmark::State& state) {
  RenderGraph(state, [](PatchBuilder& b) {
    auto noise = b.Node(kColoredNoiseType, {b.Constant(0.75f), b.Constant(0.5f)});
    b.SetOutput(noise, b.Node(kRandomValueType, {b.Constant(1.0f)}));
  });
}

// White noise through Delay, AllpassDelay and EchoDelay in series (three units).
void Delays(benchmark::State& state) {
  RenderGraph(state, [](PatchBuilder& b) {
    auto delay = b.Node(kDelayType, {Source(b), b.Constant(1234.5f)}, {4});
    auto allpass = b.Node(kAllpassDelayType, {delay, b.Constant(0.1f)}, {1});
    auto echo = b.Node(kEchoDelayType, {allpass, b.Constant(0.3f), b.Constant(0.6f), b.Constant(0.3f), b.Constant(0.5f)},
                       {0x80 | 0});
    b.SetOutput(echo);
  });
}

void Reverb(benchmark::State& state) {
  RenderGraph(state, [](PatchBuilder& b) {
    b.SetOutput(b.Node(kReverbType, {Source(b), b.Constant(0.9f), b.Constant(0.8f), b.Constant(0.3f),
                                 b.Constant(0.5f), b.Constant(1.0f)}));
  });
}

// What a voice start and end cost a per-voice delay: the ring allocated by the delay's
// InitFn, then freed.
void DelayRingStart(benchmark::State& state) {
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  Node node{};
  for (auto _ : state) {
    AllocateDelayRing(engine, &node);
    benchmark::DoNotOptimize(node.buffer);
    DeferFree(engine, node.buffer);
    FlushReleaseList(engine);
  }
}

}  // namespace

BENCHMARK(EffectsBaseline);
BENCHMARK(Noise);
BENCHMARK(Delays);
BENCHMARK(Reverb);
BENCHMARK(DelayRingStart)->Unit(benchmark::kMicrosecond);
