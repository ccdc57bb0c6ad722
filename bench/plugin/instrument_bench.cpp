// The LV2 instrument's cost per 64-sample tick with the shipped patch and 16 voices held:
// run() of one tick in the lilv test host, the master level up, the notes struck first.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/plugin/lv2_host.h"

namespace {
constexpr uint32_t kTick = 64;
constexpr uint64_t kWarmUpFrames = 44100;

// Sixteen held notes: all on the pad (channel 6 of 16), or two on each of eight channels
// (bass, pad, lead, arpeggio, wind, choir, bells, drone).
std::vector<TimedMessage> HeldNotes(bool spread) {
  std::vector<TimedMessage> notes = {{0, {0xBF, 7, 127}, 3}};
  for (uint8_t i = 0; i < 16; ++i) {
    const uint8_t channel = spread ? static_cast<uint8_t>(4 + i / 2) : 5;
    const uint8_t key = static_cast<uint8_t>(spread ? 55 + 7 * (i % 2) : 48 + 2 * i);
    notes.push_back({1 + i, {static_cast<uint8_t>(0x90 | channel), key, 100}, 3});
  }
  return notes;
}

void InstrumentTick(benchmark::State& state) {
  PluginInstance instance;
  if (!instance.Created()) {
    state.SkipWithError("the instrument could not be created");
    return;
  }
  std::vector<float> out;
  out.reserve(2 * kWarmUpFrames);
  Play(instance, HeldNotes(state.range(0) != 0), kWarmUpFrames, {kTick}, 120.0f);
  std::vector<float> sink;
  sink.reserve(2 * kTick);
  for (auto _ : state) {
    sink.clear();
    instance.Run(kTick, {}, 0, sink);
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(InstrumentTick)->Arg(0)->Arg(1)->ArgName("spread")->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
