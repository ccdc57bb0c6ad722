// Oscillator (6) and UnisonOscillator (7): the six waveforms, rates, unipolar modes, wraps in
// `activity`, random waves, the stack of detuned copies and random start phases. Expected
// values come from the waveform definitions worked out here under the render's rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/numerics.h"
#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tests/units/unit_rig.h"
#include "tools/common/patch_builder.h"
#include "units/oscillators.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

using Ref = PatchBuilder::Ref;


double MinOf(double a, double b) { return a < b ? a : b; }
double MaxOf(double a, double b) { return a > b ? a : b; }
double Sine(double x) { return Lane0(FastSine(Splat(x))); }
double TwoPi() { return Lane0(C(kTwoPi)); }

double Tri(double x, double w) { return x <= w ? (x / w) * 2.0 - 1.0 : ((1.0 - x) / (1.0 - w)) * 2.0 - 1.0; }

// The wave of one copy at wrapped phase p with step d, shape s and phase offset o; codes
// 0, 1, 2, 3 and 5 (the random wave needs its draws, see RandomWave).
double Wave(uint32_t code, double p, double d, double s, double o) {
  double w = MaxOf(d, MinOf(1.0 - d, s));
  switch (code) {
    case kSineWave: {
      double w0 = MaxOf(d, MinOf(1.0, s));
      return p < w0 ? Sine((p / w0) * TwoPi()) : 0.0;
    }
    case kSawWave: {
      double rising = (p + p) - 1.0;
      return w >= 0.5 ? rising : -rising;
    }
    case kPulseWave: return p < w ? 1.0 : -1.0;
    case kTriangleWave: return Tri(p, w);
    case kTrianglePairWave: {
      double q = (p - o) - std::floor(p - o);
      return Tri(p, w) + Tri(q, w);
    }
  }
  ADD_FAILURE() << "no model for waveform " << code;
  return 0.0;
}

double RandomWave(double p, double s, double held, double next) {
  double ramp = (1.0 - Sine(p * Lane0(C(kPi)) + Lane0(C(kHalfPi)))) * 0.5;
  return p < s ? ramp * (next - held) + held : next;
}

// One copy's phase accumulator as the generator keeps it.
struct CopyModel {
  double phase = 0.0, lastPhase = 0.0;
  bool wrapped = false;
  double Step(double offset, double d) {
    double p = (offset + phase) - std::floor(offset + phase);
    wrapped = p < lastPhase;
    lastPhase = p;
    phase = phase + d;
    return p;
  }
};

struct Run {
  PatchData patch;
  std::vector<StereoPair> out;
};

}  // namespace

// A still oscillator (rate at or below 0) outputs its wave at the phase its offset gives.
TEST(Oscillator, StillWaveformsFollowTheirDefinitions) {
  struct Case {
    uint32_t code;
    float shape, offset, rate;
    uint16_t flags;
    float amplitude;
    std::function<double()> expected;  // worked out under the render's rounding
  };
  const uint16_t bi = kBipolar;
  const std::vector<Case> cases = {
      {kSineWave, 1.0f, 0.25f, 0.0f, bi, 1.0f, [] { return Sine(0.25 * TwoPi()); }},
      {kSineWave, 0.5f, 0.25f, 0.0f, bi, 1.0f, [] { return Sine((0.25 / 0.5) * TwoPi()); }},
      {kSineWave, 0.5f, 0.75f, 0.0f, bi, 1.0f, [] { return 0.0; }},  // second half silent
      {kSineWave, 0.3f, 0.1f, 0.0f, bi, 1.0f, [] { return Sine((double{0.1f} / double{0.3f}) * TwoPi()); }},
      {kSawWave, 1.0f, 0.25f, 0.0f, bi, 1.0f, [] { return -0.5; }},
      {kSawWave, 0.25f, 0.25f, 0.0f, bi, 1.0f, [] { return 0.5; }},  // falling saw
      {kSawWave, 0.25f, 0.5f, 0.0f, bi, 1.0f, [] { return -0.0; }},  // the sign of 0.0 flipped
      {kSawWave, 0.5f, 0.5f, 0.0f, bi, 1.0f, [] { return 0.0; }},
      {kSawWave, 0.25f, 0.0f, -3.0f, bi, 1.0f, [] { return 1.0; }},
      {kPulseWave, 0.25f, 0.2f, 0.0f, bi, 1.0f, [] { return 1.0; }},
      {kPulseWave, 0.25f, 0.25f, 0.0f, bi, 1.0f, [] { return -1.0; }},
      {kPulseWave, 0.0f, 0.0f, 0.0f, bi, 1.0f, [] { return -1.0; }},  // w = d = 0: never high
      {kPulseWave, 1.5f, 0.9f, 0.0f, bi, 1.0f, [] { return 1.0; }},   // shape limited to 1 - d
      {kTriangleWave, 0.5f, 0.0f, 0.0f, bi, 1.0f, [] { return -1.0; }},
      {kTriangleWave, 0.5f, 0.5f, 0.0f, bi, 1.0f, [] { return 1.0; }},
      {kTriangleWave, 0.5f, 0.75f, 0.0f, bi, 1.0f, [] { return 0.0; }},
      {kTriangleWave, 0.7f, 0.3f, 0.0f, bi, 1.0f, [] { return (double{0.3f} / double{0.7f}) * 2.0 - 1.0; }},
      {kTriangleWave, 0.3f, 0.65f, 0.0f, bi, 1.0f,
       [] { return ((1.0 - double{0.65f}) / (1.0 - double{0.3f})) * 2.0 - 1.0; }},
      {kTrianglePairWave, 0.5f, 0.25f, 0.0f, bi, 1.0f, [] { return Tri(0.25, 0.5) + Tri(0.0, 0.5); }},
      // Unipolar modes and the amplitude.
      {kPulseWave, 0.5f, 0.1f, 0.0f, 0, 1.0f, [] { return 1.0; }},
      {kPulseWave, 0.5f, 0.6f, 0.0f, 0, 1.0f, [] { return 0.0; }},
      {kPulseWave, 0.5f, 0.1f, 0.0f, kUnipolarNegative, 1.0f, [] { return 0.0; }},
      {kPulseWave, 0.5f, 0.6f, 0.0f, kUnipolarNegative, 1.0f, [] { return -1.0; }},
      {kTriangleWave, 0.5f, 0.25f, 0.0f, 0, 0.5f, [] { return 0.5 * ((0.0 + 1.0) * 0.5); }},
      {kTriangleWave, 0.5f, 0.5f, 0.0f, bi | kUnipolarNegative, -0.5f, [] { return -0.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("waveform " + std::to_string(c.code) + " shape " + std::to_string(c.shape) + " offset " +
                 std::to_string(c.offset) + " flags " + std::to_string(c.flags));
    PatchBuilder b;
    Ref osc = b.Node(kOscillatorType, {b.Constant(c.rate), b.Constant(c.offset), b.Constant(c.shape),
                                       b.Constant(c.amplitude)},
                     {static_cast<uint16_t>(c.code | c.flags)});
    b.SetOutput(osc);
    EngineHarness h(b.Build(), SilentSong(64, 1));  // one sample per tick
    Node* node = h.NodeAt(WordOf(h.patch(), osc));
    double expected;
    {
      RenderNumerics numerics;
      expected = c.expected();
    }
    // Over several control ticks it stays where it is.
    for (int sample = 0; sample < 40; ++sample) {
      h.RunSamples(1);
      ASSERT_TRUE(SameBits(Lane0(node->out), expected)) << "sample " << sample << ": " << Lane0(node->out)
                                                        << ", expected " << expected;
      ASSERT_TRUE(SameBits(Lane1(node->out), expected));
    }
  }
}

// A UnisonOscillator without voicePitch steps by its frequency modulation alone; with an
// input of 1/16 every copy steps by exactly 1/32 and wraps every 32 samples.
TEST(UnisonOscillator, RunningWaveformsAndWraps) {
  struct Case {
    uint32_t code;
    float shape, offset;
  };
  const std::vector<Case> cases = {
      {kPulseWave, 0.0f, 0.0f},         {kPulseWave, 0.25f, 0.0f},   {kSawWave, 1.0f, 0.0f},
      {kSawWave, 0.0f, 0.0f},           {kSineWave, 0.5f, 0.0f},     {kSineWave, 1.0f, 0.125f},
      {kTriangleWave, 0.25f, 0.0f},     {kTrianglePairWave, 0.5f, 0.5f}, {kTrianglePairWave, 0.5f, 0.0f},
      {kTrianglePairWave, 0.3f, 0.2f},
  };
  constexpr int kSamples = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE("waveform " + std::to_string(c.code) + " shape " + std::to_string(c.shape) + " offset " +
                 std::to_string(c.offset));
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref osc = b.Node(kUnisonOscillatorType, {b.Constant(0.0625f), b.Constant(c.offset), b.Constant(c.shape), zero, zero,
                                   b.Constant(1.0f)},
                     {static_cast<uint16_t>(c.code)});
    Ref wraps = b.Node(kActivityGateType, {osc});
    b.SetOutput(b.Node(kSumType, {osc, wraps}));
    EngineHarness h(b.Build(), SilentSong(128, 1));
    Node* node = h.NodeAt(WordOf(h.patch(), osc));
    Node* gate = h.NodeAt(WordOf(h.patch(), wraps));
    RenderNumerics numerics;
    CopyModel model;
    for (int n = 0; n < kSamples; ++n) {
      h.RunSamples(1);
      double p = model.Step(c.offset, 1.0 / 32);
      double expected = Wave(c.code, p, 1.0 / 32, c.shape, c.offset);
      ASSERT_TRUE(SameBits(Lane0(node->out), 0.0 + expected))
          << "sample " << n << ": " << Lane0(node->out) << ", expected " << expected;
      ASSERT_TRUE(SameBits(Lane1(node->out), 0.0 + expected));
      // Wraps exactly where the wrapped phase falls.
      ASSERT_EQ(Lane0(gate->out), model.wrapped ? 1.0 : 0.0) << "sample " << n;
      if (c.offset == 0.0f) {
        ASSERT_EQ(model.wrapped, n % 32 == 0 && n > 0);
      }
    }
  }
}

// The named edge cases of the table above, spelled out: shape 0 still gives one sample of +1
// per cycle, and the two triangles a half cycle apart cancel.
TEST(UnisonOscillator, PulseOfShapeZeroAndCancellingTriangles) {
  auto render = [](uint32_t code, float shape, float offset) {
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref osc = b.Node(kUnisonOscillatorType, {b.Constant(0.0625f), b.Constant(offset), b.Constant(shape), zero, zero,
                                   b.Constant(1.0f)},
                     {static_cast<uint16_t>(code)});
    b.SetOutput(osc);
    EngineHarness h(b.Build(), SilentSong(64));
    return h.RunSamples(64);
  };
  auto pulse = render(kPulseWave, 0.0f, 0.0f);
  auto pair = render(kTrianglePairWave, 0.5f, 0.5f);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(L(pulse[n]), n % 32 == 0 ? 1.0 : -1.0) << n;
    EXPECT_EQ(L(pair[n]), 0.0) << n;
  }
}

// The random wave: a new draw at every wrap, held (shape 0), glided by a half-cosine (shape 1)
// or glided for part of the cycle (shape 0.5). The lanes draw from different sequences.
TEST(UnisonOscillator, RandomWaveDrawsAtEveryWrap) {
  const std::vector<StereoPair> draws = NoiseDraws(8);
  for (float shape : {0.0f, 1.0f, 0.5f}) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref osc = b.Node(kUnisonOscillatorType, {b.Constant(0.0625f), zero, b.Constant(shape), zero, zero, b.Constant(1.0f)},
                     {kRandomWave});
    b.SetOutput(osc);
    EngineHarness h(b.Build(), SilentSong(128));
    auto out = h.RunSamples(128);
    RenderNumerics numerics;
    for (int n = 0; n < 128; ++n) {
      int cycle = n / 32;  // no start-up draw: the first cycle runs from 0 to 0
      double p = (n % 32) / 32.0;
      for (int lane = 0; lane < 2; ++lane) {
        auto pick = [lane](StereoPair v) { return lane == 0 ? Lane0(v) : Lane1(v); };
        double next = cycle == 0 ? 0.0 : pick(draws[cycle - 1]);
        double held = cycle <= 1 ? 0.0 : pick(draws[cycle - 2]);
        double expected = 0.0 + RandomWave(p, shape, held, next);
        ASSERT_TRUE(SameBits(pick(out[n]), expected)) << "sample " << n << " lane " << lane;
      }
    }
  }
}

// A negative step makes every sample a wrap, except the one in which the phase passes a whole
// cycle downwards (the wrapped phase jumps up there), so a held random wave draws almost
// every sample.
TEST(UnisonOscillator, NegativeStepWrapsAlmostEverySample) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  Ref osc = b.Node(kUnisonOscillatorType, {b.Constant(-0.0625f), zero, zero, zero, zero, b.Constant(1.0f)}, {kRandomWave});
  Ref wraps = b.Node(kActivityGateType, {osc});
  b.SetOutput(b.Node(kSumType, {osc, wraps}));
  EngineHarness h(b.Build(), SilentSong(80, 1));
  Node* gate = h.NodeAt(WordOf(h.patch(), wraps));
  Node* node = h.NodeAt(WordOf(h.patch(), osc));
  const std::vector<StereoPair> draws = NoiseDraws(80);
  int drawn = 0;
  for (int n = 0; n < 80; ++n) {
    h.RunSamples(1);
    // p runs 0, 31/32, 30/32, ... 1/32, 0, 31/32, ...: it rises at the start of each cycle.
    bool wrapped = n >= 2 && n % 32 != 1;
    ASSERT_EQ(Lane0(gate->out), wrapped ? 1.0 : 0.0) << n;
    if (wrapped) ++drawn;
    StereoPair expected = drawn == 0 ? Zero() : draws[drawn - 1];
    ASSERT_EQ(Lane0(node->out), Lane0(expected)) << n;
    ASSERT_EQ(Lane1(node->out), Lane1(expected)) << n;
  }
  EXPECT_EQ(drawn, 76);
}

// Rate of the Oscillator: the power curve and tempo sync. The saw's second sample shows the
// increment: (d + d) - 1.
TEST(Oscillator, RateCurveAndTempoSync) {
  struct Case {
    float rate;
    uint16_t flags;
    std::function<double()> increment;
  };
  const double tempo = 120.0;
  const std::vector<Case> cases = {
      {1.0f, 0, [] { return ((((1.0 * 1.0) * 1.0) * 1.0) * 1.0) * Lane0(C(kSlowRateScale)); }},
      {0.5f, 0, [] { return ((((0.5 * 0.5) * 0.5) * 0.5) * 0.5) * Lane0(C(kSlowRateScale)); }},
      {-1.0f, 0, [] { return 0.0; }},
      {0.5f, kTempoSync, [=] { return Lane0(Exp2(Splat(0.0))) * tempo / (60.0 * 44100.0); }},
      {0.59375f, kTempoSync,
       [=] { return Lane0(Exp2(Splat(((0.59375 - 0.5) * 128.0) * Lane0(C(kOneTwelfth))))) * tempo / (60.0 * 44100.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + " flags " + std::to_string(c.flags));
    PatchBuilder b;
    Ref osc = b.Node(kOscillatorType, {b.Constant(c.rate), b.Constant(0.0f), b.Constant(1.0f), b.Constant(1.0f)},
                     {static_cast<uint16_t>(kSawWave | kBipolar | c.flags)});
    b.SetOutput(osc);
    EngineHarness h(b.Build(), SilentSong(64, 64, static_cast<float>(tempo)));
    auto out = h.RunSamples(3);
    RenderNumerics numerics;
    double d = c.increment();
    EXPECT_EQ(L(out[0]), -1.0);
    EXPECT_EQ(L(out[1]), (d + d) - 1.0);
    EXPECT_EQ(L(out[2]), ((d + d) + (d + d)) - 1.0);
  }
}

// At tempo 120 and input 0.5 a cycle takes one beat, 22050 samples up to Exp2(0) falling just
// short of 1 and the rounding of the accumulator.
TEST(Oscillator, TempoSyncedCycleIsOneBeat) {
  PatchBuilder b;
  Ref osc = b.Node(kOscillatorType, {b.Constant(0.5f), b.Constant(0.0f), b.Constant(0.5f), b.Constant(1.0f)},
                   {kPulseWave | kBipolar | kTempoSync});
  Ref wraps = b.Node(kActivityGateType, {osc});
  b.SetOutput(wraps);
  EngineHarness h(b.Build(), SilentSong(44160));
  auto out = h.RunSamples(44160);
  std::vector<int> wrapSamples;
  for (int n = 0; n < 44160; ++n) {
    if (L(out[n]) != 0.0) wrapSamples.push_back(n);
  }
  int expectedFirst = 0;
  {
    RenderNumerics numerics;
    double d = Lane0(Exp2(Splat(0.0))) * 120.0 / (60.0 * 44100.0);
    double phase = 0.0;
    while (phase < 1.0) {
      phase = phase + d;
      ++expectedFirst;
    }
  }
  ASSERT_EQ(wrapSamples.size(), 2u);
  EXPECT_EQ(wrapSamples[0], expectedFirst);
  EXPECT_NEAR(wrapSamples[0], 22050, 2);
  EXPECT_NEAR(wrapSamples[1] - wrapSamples[0], 22050, 2);
}

// The Oscillator draws its first random value at start-up, so a held random wave starts on
// the first draw rather than on 0.
TEST(Oscillator, RandomWaveStartsOnItsStartUpDraw) {
  PatchBuilder b;
  Ref osc = b.Node(kOscillatorType, {b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f), b.Constant(1.0f)},
                   {kRandomWave | kBipolar});
  b.SetOutput(osc);
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(20);
  StereoPair first = NoiseDraws(1)[0];
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(L(out[n]), Lane0(first)) << n;
    EXPECT_EQ(R(out[n]), Lane1(first)) << n;
  }
}

// randomPhase seeds all seven copies whatever the stack size: copy k starts at |draw k| and
// the next unit to draw gets the eighth value.
TEST(UnisonOscillator, RandomPhaseSeedsAllSevenCopies) {
  const std::vector<StereoPair> draws = NoiseDraws(8);
  for (int stackSize : {0, 3, 6}) {
    SCOPED_TRACE("stack size " + std::to_string(stackSize));
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref one = b.Constant(1.0f);
    Ref osc = b.Node(kUnisonOscillatorType, {zero, zero, one, zero, zero, one},
                     {static_cast<uint16_t>(kSawWave | kRandomPhase | stackSize << kStackSizeShift)});
    Ref after = b.Node(kOscillatorType, {zero, zero, zero, one}, {kRandomWave | kBipolar});
    b.SetOutput(b.Node(kAddType, {osc, after}));  // Add: the unison oscillator is pulled first
    EngineHarness h(b.Build(), SilentSong(64));
    h.RunSamples(1);
    Node* unison = h.NodeAt(WordOf(h.patch(), osc));
    Node* next = h.NodeAt(WordOf(h.patch(), after));
    RenderNumerics numerics;
    for (int lane = 0; lane < 2; ++lane) {
      auto pick = [lane](StereoPair v) { return lane == 0 ? Lane0(v) : Lane1(v); };
      double sum = 0.0;
      for (int k = 0; k <= stackSize; ++k) {
        double p = std::fabs(pick(draws[k]));
        sum = sum + ((p + p) - 1.0);
      }
      EXPECT_TRUE(SameBits(pick(unison->out), sum)) << "lane " << lane;
      EXPECT_EQ(pick(next->out), pick(draws[7])) << "lane " << lane;
    }
  }
}

// voicePitch: the base step is the voice's bentFrequency raised by transpose and fine tune;
// copy k runs k times 0.9958826236582974 lower, all with the same frequency modulation. The
// voice here is a record the test points CurrentVoice at.
TEST(UnisonOscillator, StackOfDetunedCopiesFollowsTheVoice) {
  struct Case {
    int stackSize;
    bool voicePitch;
    float modulation, transpose, fineTune;
  };
  const std::vector<Case> cases = {
      {2, true, 0.0f, 0.0f, 0.0f},
      {2, true, 0.01f, 0.09375f, 0.5f},
      {6, true, -0.001f, -0.1f, -1.0f},
      {0, true, 0.0f, 0.5f, 0.0f},
      // Without voicePitch: the modulation alone, the same for every copy.
      {2, false, 2.0f / 64, 0.5f, 0.5f},
  };
  constexpr double kBent = 1.0 / 64;
  for (const Case& c : cases) {
    SCOPED_TRACE("stack " + std::to_string(c.stackSize) + " voicePitch " + std::to_string(c.voicePitch) +
                 " fm " + std::to_string(c.modulation) + " transpose " + std::to_string(c.transpose));
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref one = b.Constant(1.0f);
    uint16_t word = static_cast<uint16_t>(kSawWave | c.stackSize << kStackSizeShift | (c.voicePitch ? kVoicePitch : 0));
    Ref osc = b.Node(kUnisonOscillatorType, {b.Constant(c.modulation), zero, one, b.Constant(c.transpose),
                                   b.Constant(c.fineTune), one},
                     {word});
    b.SetOutput(osc);
    VoiceRecord voice{};
    voice.bentFrequency = Splat(kBent);
    EngineHarness h(b.Build(), SilentSong(256));
    h.engine().currentVoice = &voice;
    auto out = h.RunSamples(256);

    RenderNumerics numerics;
    double base = 0.0;
    if (c.voicePitch) {
      double semitones = (double{c.fineTune} * Lane0(C(kFineTuneScale)) + double{c.transpose}) * 128.0;
      base = kBent * Lane0(Exp2(Splat(semitones * Lane0(C(kOneTwelfth)))));
    }
    double fm = double{c.modulation} * 0.5;
    std::vector<CopyModel> copies(c.stackSize + 1);
    std::vector<double> steps;
    double increment = base;
    for (int k = 0; k <= c.stackSize; ++k) {
      if (k > 0) increment = increment * Lane0(C(kUnisonDetune));
      steps.push_back(fm + increment);
    }
    if (!c.voicePitch) {
      for (double d : steps) ASSERT_EQ(d, steps[0]);  // not detuned
    }
    for (int n = 0; n < 256; ++n) {
      double sum = 0.0;
      for (int k = 0; k <= c.stackSize; ++k) {
        double p = copies[k].Step(0.0, steps[k]);
        sum = sum + Wave(kSawWave, p, steps[k], 1.0, 0.0);
      }
      ASSERT_TRUE(SameBits(L(out[n]), 0.0 + sum)) << "sample " << n << ": " << L(out[n]) << ", expected " << sum;
    }
  }
}

// With no current voice, voicePitch reads the all-zero record: the oscillator stands still.
TEST(UnisonOscillator, VoicePitchOutsideAVoiceReadsZero) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  Ref one = b.Constant(1.0f);
  Ref osc = b.Node(kUnisonOscillatorType, {zero, b.Constant(0.25f), one, b.Constant(0.5f), zero, one},
                   {kSawWave | kVoicePitch | 2 << kStackSizeShift});
  b.SetOutput(osc);
  EngineHarness h(b.Build(), SilentSong(64));
  for (StereoPair v : h.RunSamples(64)) ASSERT_EQ(L(v), 3 * -0.5);
}

// The checker refuses waveform codes without a wave and a stack of eight copies.
TEST(OscillatorChecks, RefuseWhatCannotRun) {
  struct Case {
    uint32_t type;
    uint16_t word;
    bool runnable;
  };
  std::vector<Case> cases;
  for (uint32_t type : {kOscillatorType, kUnisonOscillatorType}) {
    for (uint16_t code : {0, 1, 2, 3, 5, 8}) cases.push_back({type, code, true});
    for (uint16_t code : {4, 6, 7, 9, 10, 128, 255}) cases.push_back({type, code, false});
  }
  cases.push_back({kUnisonOscillatorType, 6 << kStackSizeShift | kSawWave, true});
  cases.push_back({kUnisonOscillatorType, 7 << kStackSizeShift | kSawWave, false});
  cases.push_back({kUnisonOscillatorType, 0xFE00, true});  // every other bit ignored
  cases.push_back({kOscillatorType, 0xFF00, true});
  for (const Case& c : cases) {
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    std::vector<Ref> inputs(c.type == kUnisonOscillatorType ? 6 : 4, zero);
    b.SetOutput(b.Node(c.type, inputs, {c.word}, true));
    std::string error = CheckPatch(b.Build());
    EXPECT_EQ(error.empty(), c.runnable) << "type " << c.type << " word " << c.word << ": " << error;
  }
}

// In a voice, voicePitch follows the voice's bentFrequency: note 69 with a transpose of one
// octave wraps where the accumulated step 440 x 2^1 / 44100 first passes each whole cycle.
TEST(UnisonOscillator, VoicePitchFollowsTheVoice) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  Ref one = b.Constant(1.0f);
  Ref osc = b.Voice(kUnisonOscillatorType, {zero, zero, one, b.Constant(0.09375f), zero, one}, {kSawWave | kVoicePitch});
  Ref voiceRoot = b.Voice(kVoiceOutputType, {osc, one, one});
  b.Instrument(0, voiceRoot, zero, zero, zero);
  std::vector<SongTrack> tracks = {{1, 0, 0, {{0, 69, 100}}}};
  EngineHarness h(b.Build(), BuildSong(120.0f, 400, 1, tracks));
  const uint32_t word = WordOf(h.patch(), osc);
  std::vector<int> wraps;
  for (int n = 0; n < 400; ++n) {
    h.RunSamples(1);
    if (LaneBits(h.NodeAt(word)->activity) == 3) wraps.push_back(n);
  }
  std::vector<int> expected;
  {
    RenderNumerics numerics;
    const double twelfth = Lane0(C(kOneTwelfth));
    double frequency = (440.0 * Lane0(Exp2(Splat((69.0 - 69.0) * twelfth)))) / 44100.0;
    double bent = frequency * Lane0(Exp2(Splat((0.0 * 128.0) * twelfth)));
    double d = bent * Lane0(Exp2(Splat(((0.0 * Lane0(C(kFineTuneScale)) + 0.09375) * 128.0) * twelfth)));
    CopyModel model;
    for (int n = 0; n < 400; ++n) {
      model.Step(0.0, d);
      if (model.wrapped) expected.push_back(n);
    }
  }
  EXPECT_EQ(wraps, expected);
  ASSERT_EQ(wraps.size(), 7u);  // about 50.1 samples per cycle
}
