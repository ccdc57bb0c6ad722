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
void PullLoop(benchmark::State& state, const PatchData& patch, uint32_t unitType, VoiceRecord& voice, Drive drive,
              ProcessFn process = nullptr) {
  std::vector<uint8_t> song = BuildSong(120.0f, 0x7FFFFFFF, kBatch, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  Node* unit = FirstNodeOfType(engine, unitType);
  if (process != nullptr) unit->process = process;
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

// One voice oscillator alone, its inputs constant: the cost of each waveform's copy loop.
// `process`, when given, replaces the function the graph chose for the node.
void PullUnison(benchmark::State& state, uint16_t waveform, int copies, ProcessFn process) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  uint16_t word = static_cast<uint16_t>(waveform | kVoicePitch | kRandomPhase | (copies - 1) << kStackSizeShift);
  Ref modulation = b.Constant(0.01f);
  Ref unison = b.Node(kUnisonOscillatorType,
                      {modulation, b.Constant(0.25f), b.Constant(0.4f), zero, b.Constant(0.1f), b.Constant(1.0f)},
                      {word});
  b.SetOutput(unison);
  VoiceRecord voice{};
  voice.bentFrequency = Splat(220.0 / 44100.0);
  PullLoop(state, b.Build(), kUnisonOscillatorType, voice, [](uint32_t, VoiceRecord&) {}, process);
}

// The copy loop the processor gets.
void UnisonWave(benchmark::State& state, uint16_t waveform, int copies) {
  PullUnison(state, waveform, copies, nullptr);
}

// The copy loop on the given instructions; a processor without them skips the row.
void UnisonWaveOn(benchmark::State& state, uint16_t waveform, int copies, CopyLanes lanes) {
  if (!CopyLanesSupported(lanes)) {
    state.SkipWithError("the processor lacks these instructions");
    return;
  }
  uint16_t word = static_cast<uint16_t>(waveform | (copies - 1) << kStackSizeShift);
  PullUnison(state, waveform, copies, ChooseUnisonOscillatorOn(&word, lanes).process);
}

// One modulation oscillator alone, unipolar, at a fast rate so that it wraps often.
void LfoWave(benchmark::State& state, uint16_t waveform) {
  PatchBuilder b;
  Ref lfo = b.Node(kOscillatorType, {b.Constant(0.9f), b.Constant(0.1f), b.Constant(0.3f), b.Constant(0.5f)},
                   {waveform});
  b.SetOutput(lfo);
  VoiceRecord voice{};
  PullLoop(state, b.Build(), kOscillatorType, voice, [](uint32_t, VoiceRecord&) {});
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
BENCHMARK_CAPTURE(UnisonWave, saw1, kSawWave, 1);
BENCHMARK_CAPTURE(UnisonWave, sine1, kSineWave, 1);
BENCHMARK_CAPTURE(UnisonWave, triangle1, kTriangleWave, 1);
BENCHMARK_CAPTURE(UnisonWave, saw3, kSawWave, 3);
BENCHMARK_CAPTURE(UnisonWave, pulse3, kPulseWave, 3);
BENCHMARK_CAPTURE(UnisonWave, triangle3, kTriangleWave, 3);
BENCHMARK_CAPTURE(UnisonWave, trianglePair3, kTrianglePairWave, 3);
BENCHMARK_CAPTURE(UnisonWave, sine3, kSineWave, 3);
BENCHMARK_CAPTURE(UnisonWave, random3, kRandomWave, 3);
BENCHMARK_CAPTURE(UnisonWave, saw7, kSawWave, 7);
BENCHMARK_CAPTURE(UnisonWaveOn, sine1_sse2, kSineWave, 1, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, triangle1_sse2, kTriangleWave, 1, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, saw3_sse2, kSawWave, 3, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, triangle3_sse2, kTriangleWave, 3, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, trianglePair3_sse2, kTrianglePairWave, 3, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, sine3_sse2, kSineWave, 3, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, saw7_sse2, kSawWave, 7, CopyLanes::kScalar);
BENCHMARK_CAPTURE(UnisonWaveOn, sine1_avx2, kSineWave, 1, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, triangle1_avx2, kTriangleWave, 1, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, saw3_avx2, kSawWave, 3, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, triangle3_avx2, kTriangleWave, 3, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, trianglePair3_avx2, kTrianglePairWave, 3, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, sine3_avx2, kSineWave, 3, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(UnisonWaveOn, saw7_avx2, kSawWave, 7, CopyLanes::kAvx2);
BENCHMARK_CAPTURE(LfoWave, triangle, kTriangleWave);
BENCHMARK_CAPTURE(LfoWave, sine, kSineWave);
BENCHMARK(Envelope);
