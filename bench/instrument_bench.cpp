// The Instrument under load: 64 voices held on one Instrument, each a coupled-form sine built
// from arithmetic units, rendered tick by tick. Reports the real-time factor: seconds of audio
// rendered per second of wall time.
#include <benchmark/benchmark.h>

#include <memory>

#include <string>
#include <vector>

#include "core/graph.h"
#include "core/node.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {
constexpr int kVoices = 64;
// Each RunTick renders this many stereo samples into out, and each benchmark iteration adds this
// many to samples.
constexpr uint32_t kSamplesPerTick = 64;
constexpr double kSampleRate = 44100.0;

PatchData SineVoicePatch() {
  PatchBuilder b;
  using Ref = PatchBuilder::Ref;
  Ref one = b.Constant(1.0f);
  // k is the voice's bent frequency scaled by 6.2831855, the step each sample takes around the
  // coupled sine.
  Ref k = b.Voice(kBentFrequencyType, {b.Constant(6.2831855f)});
  // x and y are reserved before they are defined so that each definition can name the other,
  // closing the cycle: x takes x + k·y plus a gated term, and y takes y − k·x.
  Ref x = b.Reserve();
  Ref y = b.Reserve();
  b.Define(x, kAddType, {b.Voice(kAddType, {x, b.Voice(kMultiplyType, {k, y})}), b.Voice(kGateType, {b.Constant(0.001f)})}, {},
           false);
  b.Define(y, kSubtractType, {y, b.Voice(kMultiplyType, {k, x})}, {}, false);
  Ref voice = b.Voice(kVoiceOutputType, {x, b.Voice(kVelocityType, {b.Constant(0.05f)}), b.Voice(kGateType, {one})});
  Ref zero = b.Constant(0.0f);
  b.Instrument(0, voice, zero, zero, zero, 0, 127, 0);
  return b.Build();
}

void BM_InstrumentSixtyFourVoices(benchmark::State& state) {
  PatchData patch = SineVoicePatch();
  if (std::string error = CheckPatch(patch); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  SongTrack chord{1, 0, 0, {}};
  // Sixty-four notes on keys 32 to 95, all at time 0 with velocity 100.
  for (int i = 0; i < kVoices; ++i) chord.events.push_back({0, static_cast<uint8_t>(32 + i), 100});
  std::vector<uint8_t> song = BuildSong(120.0f, 0x7FFFFFFF / 128, kSamplesPerTick, {chord});
  // The engine goes on the heap because it is large, and make_unique value-initialises it, so it
  // starts zeroed as InitEngine expects.
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  std::vector<StereoPair> out(kSamplesPerTick);
  uint64_t samples = 0;
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t position = 0;
    for (auto _ : state) {
      // RunTick returns the position for the next tick, which is fed back on the next iteration.
      position = RunTick(engine, position, out.data());
      benchmark::DoNotOptimize(out.data());
      samples += kSamplesPerTick;
    }
  }
  // The voices that were sounding, read back from the Instrument (channel 0's first).
  state.counters["voices"] = VoiceTableOf(engine.nodeTable[kFirstChannelListWord]->inputs[0]).voiceCount;
  ShutdownEngine(engine);
  // kIsRate divides by elapsed time. For example, 1000 iterations give 64000 samples, about 1.451
  // s of audio; if that took 0.1 s, the factor is about 14.5.
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(samples) / kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstrumentSixtyFourVoices)->Unit(benchmark::kMicrosecond);
}  // namespace
