// The voice oscillator's wide copy loop (AVX2) against its SSE2 loop: the same patch run once
// per path, every sample's output and activity compared bit for bit, over random waveforms,
// stack sizes, flags, inputs and voice pitches. Without AVX2 the comparison is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/numerics.h"
#include "core/unit_type.h"
#include "core/voice.h"
#include "engine/engine.h"
#include "engine/patch_file.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "units/oscillators.h"

namespace {

using Ref = PatchBuilder::Ref;

constexpr int kSamples = 1500;  // about 90 control ticks, many wraps at the faster steps
const float kPositiveNan = std::numeric_limits<float>::quiet_NaN();

struct Trace {
  std::vector<uint64_t> bits;  // per sample: out left, out right, activity left, activity right
};

// Runs the patch's UnisonOscillator with the process function of `lanes`, pulled sample by
// sample inside a voice pitched at `bentFrequency`.
Trace RunOn(const PatchData& patch, CopyLanes lanes, double bentFrequency) {
  EngineHarness h(patch, SilentSong(kSamples));
  Engine& engine = h.engine();
  Node* unison = nullptr;
  for (uint32_t w = 0; w < engine.firstMonoWord; ++w) {
    Node* node = engine.nodeTable[w];
    if (node != nullptr && node->type == kUnisonOscillatorType) unison = node;
  }
  Trace trace;
  if (unison == nullptr) {
    ADD_FAILURE() << "no UnisonOscillator in the patch";
    return trace;
  }
  unison->process = ChooseUnisonOscillatorOn(unison->params, lanes).process;
  VoiceRecord voice{};
  voice.bentFrequency = Splat(bentFrequency);
  engine.currentVoice = &voice;
  {
    RenderNumerics numerics;
    for (int i = 0; i < kSamples; ++i) {
      ++engine.sampleClock;
      unison->process(engine, unison);
      for (StereoPair v : {unison->out, unison->activity}) {
        trace.bits.push_back(Bits(Lane0(v)));
        trace.bits.push_back(Bits(Lane1(v)));
      }
    }
  }
  return trace;
}

struct Setting {
  PatchData patch;
  uint16_t word;
  double bentFrequency;
  std::string description;
};

// A random UnisonOscillator: each input a constant (sometimes stereo) or a moving Oscillator.
Setting RandomSetting(std::mt19937& random) {
  const uint16_t waves[] = {kSineWave, kSawWave, kPulseWave, kTriangleWave, kTrianglePairWave, kRandomWave};
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  auto chance = [&](double p) { return uniform(0.0, 1.0) < p; };

  PatchBuilder b;
  auto input = [&](double lo, double hi) -> Ref {
    if (chance(0.4)) {
      uint16_t wave = waves[random() % 5];
      return b.Node(kOscillatorType,
                    {b.Constant(static_cast<float>(uniform(0.3, 1.0))), b.Constant(static_cast<float>(uniform(0, 1))),
                     b.Constant(static_cast<float>(uniform(0, 1))), b.Constant(static_cast<float>((hi - lo) / 2))},
                    {static_cast<uint16_t>(wave | kBipolar)});
    }
    // Not-a-numbers of both signs, so that two of them meet in additions and products.
    if (chance(0.1)) return b.Constant(chance(0.5) ? kPositiveNan : -kPositiveNan);
    if (chance(0.3)) return b.Constant(static_cast<float>(uniform(lo, hi)), static_cast<float>(uniform(lo, hi)));
    return b.Constant(static_cast<float>(uniform(lo, hi)));
  };
  Setting s;
  int copies = 1 + static_cast<int>(random() % kOscillatorCopies);
  s.word = static_cast<uint16_t>(waves[random() % 6] | (copies - 1) << kStackSizeShift);
  if (chance(0.7)) s.word |= kVoicePitch;
  if (chance(0.5)) s.word |= kRandomPhase;
  s.bentFrequency = chance(0.1) ? -uniform(0.0, 0.05) : uniform(0.0, 0.05);
  Ref unison = b.Node(kUnisonOscillatorType,
                      {input(-0.1, 0.1), input(-2.0, 2.0), input(-0.2, 1.2), input(-0.5, 0.5), input(-1.0, 1.0),
                       input(-1.0, 1.0)},
                      {s.word});
  b.SetOutput(unison);
  s.patch = b.Build();
  s.description = "word " + std::to_string(s.word) + ", bent frequency " + std::to_string(s.bentFrequency);
  return s;
}

TEST(UnisonOscillatorLanes, WidePathsGiveTheScalarPathsBytes) {
  std::vector<CopyLanes> wide;
  for (CopyLanes lanes : {CopyLanes::kAvx2}) {
    if (CopyLanesSupported(lanes)) wide.push_back(lanes);
  }
  if (wide.empty()) GTEST_SKIP() << "the processor has no AVX2";

  std::mt19937 random(20240611);
  for (int n = 0; n < 400; ++n) {
    Setting s = RandomSetting(random);
    SCOPED_TRACE("setting " + std::to_string(n) + ": " + s.description);
    Trace scalar = RunOn(s.patch, CopyLanes::kScalar, s.bentFrequency);
    for (CopyLanes lanes : wide) {
      // The random wave keeps the scalar loop on every path; the others must really be wide.
      if ((s.word & kWaveformMask) != kRandomWave) {
        ASSERT_NE(ChooseUnisonOscillatorOn(&s.word, lanes).compute, ChooseUnisonOscillatorOn(&s.word, CopyLanes::kScalar).compute);
      }
      Trace trace = RunOn(s.patch, lanes, s.bentFrequency);
      ASSERT_EQ(trace.bits.size(), scalar.bits.size());
      for (size_t i = 0; i < scalar.bits.size(); ++i) {
        ASSERT_EQ(trace.bits[i], scalar.bits[i]) << "sample " << i / 4 << ", value " << i % 4
                                                 << " (out left, out right, activity left, activity right)";
      }
    }
  }
}

// The processor's own choice is one of the paths and runs: the automatic choice never picks
// instructions the processor lacks.
TEST(UnisonOscillatorLanes, AutomaticChoiceIsASupportedPath) {
  EXPECT_TRUE(CopyLanesSupported(CopyLanes::kScalar));
  const uint16_t word = kTriangleWave | 2 << kStackSizeShift;
  ProcessFn chosen = ChooseUnisonOscillator(&word).compute;
  bool found = false;
  for (CopyLanes lanes : {CopyLanes::kScalar, CopyLanes::kAvx2}) {
    if (CopyLanesSupported(lanes) && ChooseUnisonOscillatorOn(&word, lanes).compute == chosen) found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
