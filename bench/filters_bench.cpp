// Nanoseconds per sample of the filter and shaper families: one patch per family holding one
// node of each of its units in a chain, rendered tick by tick as the render thread does. The
// figure includes the root, the 16 channel strips and the test signal; BM_SignalOnly measures
// those alone, so a family's own cost is the difference.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "core/graph.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "units/filters.h"
#include "core/unit_type.h"

namespace {

using Ref = PatchBuilder::Ref;


constexpr uint32_t kSamplesPerTick = 64;
constexpr uint32_t kTicksPerRun = 1024;

// A sine of amplitude about 1 from a rotation in a feedback loop, started by an impulse: the
// units see a moving signal, as in a piece.
Ref TestSignal(PatchBuilder& b) {
  Ref sine = b.Reserve();
  Ref cosine = b.Reserve();
  Ref step = b.Constant(0.0731f, 0.0913f);
  b.Define(cosine, kSubtractType, {cosine, b.Node(kMultiplyType, {sine, step})});
  b.Define(sine, kSumType, {sine, b.Node(kMultiplyType, {cosine, step}), b.Node(kTriggerType, {b.Constant(1.0f)})});
  return sine;
}

Ref FilterChain(PatchBuilder& b) {
  Ref x = TestSignal(b);
  x = b.Node(kBiquadType, {x, b.Constant(0.6f), b.Constant(0.1f), b.Constant(0.8f)}, {kBiquadPeaking});
  x = b.Node(kStateVariableFilterType, {x, b.Constant(0.7f), b.Constant(0.3f)}, {kMixLowPass});
  x = b.Node(kOnePoleType, {x, b.Constant(0.4f)});
  Ref unity = b.Constant(0.75f);
  return b.Node(kThreeBandEqualizerType, {x, unity, b.Constant(0.8f), unity});
}

Ref ShaperChain(PatchBuilder& b) {
  Ref x = TestSignal(b);
  x = b.Node(kSaturatorType, {x, b.Constant(0.5f)});
  x = b.Node(kEqualPowerPanType, {x, b.Constant(0.3f)});
  Ref follower = b.Node(kEnvelopeFollowerType, {x, b.Constant(0.01f), b.Constant(0.1f)});
  return b.Node(kCompressorType, {x, follower, b.Constant(0.6f), b.Constant(-0.5f), b.Constant(0.01f), b.Constant(0.1f)});
}

double ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

Ref SignalOnly(PatchBuilder& b) { return TestSignal(b); }

void RunFamily(benchmark::State& state, const std::function<Ref(PatchBuilder&)>& build) {
  PatchBuilder b;
  b.SetOutput(build(b));
  PatchData patch = b.Build();
  std::vector<uint8_t> song = BuildSong(120.0f, 0x7FFFFFFF / 128, kSamplesPerTick, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  std::vector<StereoPair> out(kSamplesPerTick);
  uint32_t position = 0;
  double cpuNs = 0;
  {
    RenderNumerics numerics;
    BeginRender(engine);
    const double startNs = ThreadCpuNs();
    for (auto _ : state) {
      for (uint32_t t = 0; t < kTicksPerRun; ++t) position = RunTick(engine, position, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    cpuNs = ThreadCpuNs() - startNs;
  }
  ShutdownEngine(engine);
  const double samples = double(state.iterations()) * kTicksPerRun * kSamplesPerTick;
  // CPU time of this thread: the machine is shared, so wall time says little.
  state.counters["ns_per_sample"] = cpuNs / samples;
}

void BM_SignalOnly(benchmark::State& state) { RunFamily(state, SignalOnly); }
void BM_Filters(benchmark::State& state) { RunFamily(state, FilterChain); }
void BM_Shapers(benchmark::State& state) { RunFamily(state, ShaperChain); }

}  // namespace

BENCHMARK(BM_SignalOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapers)->Unit(benchmark::kMillisecond);
