// Time per sample of the oscillator and envelope families: a shared node pulled sample by
// sample under the render's numeric environment, the clock advanced by hand so that every
// 16th pull is a control tick. No root, strips or tick loop: the figure is the unit's own.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "engine/engine.h"
#include "core/node.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "units/envelope.h"
#include "units/oscillators.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

constexpr int kBatch = 64;
using Ref = PatchBuilder::Ref;

Node* FirstNodeOfType(const Engine& engine, uint32_t type) {
  for (uint32_t w = 0; w < engine.firstMonoWord; ++w) {
    if (engine.nodeTable[w] != nullptr && engine.nodeTable[w]->type == type) return engine.nodeTable[w];
  }
  return nullptr;
}

// Pulls `unit` kBatch times per iteration; `drive` may change the voice before each pull.
template <typename Drive>
void PullLoop(benchmark::State& state, const PatchData& patch, uint32_t unitType, VoiceRecord& voice, Drive drive) {
  std::vector<uint8_t> song = BuildSong(120.0f, 0x7FFFFFFF, kBatch, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  Node* unit = FirstNodeOfType(engine, unitType);
  engine.currentVoice = &voice;
  {
    RenderNumerics numerics;
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        drive(engine.sampleClock, voice);
        unit->process(engine, unit);
        ++engine.sampleClock;
      }
      benchmark::DoNotOptimize(unit->out);
    }
  }
  // Seconds per sample of CPU time, printed with its SI prefix (12n is 12 ns).
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ShutdownEngine(engine);
}

// A voice oscillator as a patch would use it: a three-copy saw following the voice at 220 Hz,
// its shape swept by a triangle Oscillator (both units pulled each sample).
void Oscillators(benchmark::State& state) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  Ref lfo = b.Node(kOscillatorType, {b.Constant(0.6f), zero, b.Constant(0.5f), b.Constant(0.4f)}, {kTriangleWave});
  Ref unison = b.Node(kUnisonOscillatorType, {zero, zero, lfo, zero, b.Constant(0.1f), b.Constant(1.0f)},
                      {static_cast<uint16_t>(kSawWave | kVoicePitch | kRandomPhase | 2 << kStackSizeShift)});
  b.SetOutput(unison);
  VoiceRecord voice{};
  voice.bentFrequency = Splat(220.0 / 44100.0);
  PullLoop(state, b.Build(), kUnisonOscillatorType, voice, [](uint32_t, VoiceRecord&) {});
}

// An exponential Envelope on the voice's trigger and gate, cycling through all its stages:
// a note every 8192 samples, held for 4096.
void Envelope(benchmark::State& state) {
  PatchBuilder b;
  Ref env = b.Node(kEnvelopeType,
                   {b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.1f), b.Constant(0.15f), b.Constant(0.5f),
                    b.Constant(0.12f), b.Constant(0.7f)},
                   {kVoiceTrigger | kVoiceGate | kExponential | kDecibelLevel});
  b.SetOutput(env);
  VoiceRecord voice{};
  PullLoop(state, b.Build(), kEnvelopeType, voice, [](uint32_t clock, VoiceRecord& v) {
    uint32_t position = clock & 8191;
    v.trigger = Splat(position == 1 ? 1.0 : 0.0);
    v.gate = Splat(position < 4096 ? 1.0 : 0.0);
  });
}

}  // namespace

BENCHMARK(Oscillators);
BENCHMARK(Envelope);
