// The filters against the responses they are meant to have: the Biquad against the Audio EQ
// Cookbook's transfer functions (computed here from the Cookbook's coefficient formulas, not
// from the unit's code), the state-variable filter against Chamberlin's tuning, the one-pole
// against its closed form, the equalizer at unity as a three-sample delay.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "engine/patch_file.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "units/filters.h"
#include "tests/support/test_engine.h"
#include "core/unit_type.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
Engine& engine = *testEngine;

using Ref = PatchBuilder::Ref;


constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 44100.0;
constexpr double kCeiling = 0.997650146484375;

// Renders `samples` samples of the signal that `build` returns, heard at the root.
std::vector<StereoPair> Render(uint32_t samples, const std::function<Ref(PatchBuilder&)>& build) {
  PatchBuilder b;
  b.SetOutput(build(b));
  EngineHarness h(b.Build(), SilentSong(samples));
  return h.RunSamples(samples);
}

// 1.0 in the first sample, 0.0 after: a Trigger on a constant.
Ref Impulse(PatchBuilder& b) { return b.Node(kTriggerType, {b.Constant(1.0f)}); }

// (n + 1) x step at sample n: an Add that feeds back on itself.
Ref Ramp(PatchBuilder& b, float step) {
  Ref ramp = b.Reserve();
  b.Define(ramp, kAddType, {ramp, b.Constant(step)});
  return ramp;
}

double Lane(StereoPair v, int lane) { return lane == 0 ? Lane0(v) : Lane1(v); }

// |H(e^jw)| measured from an impulse response.
double MeasuredGain(const std::vector<StereoPair>& response, int lane, double w) {
  std::complex<double> sum = 0.0, z = 1.0;
  const std::complex<double> step = std::polar(1.0, -w);
  for (StereoPair v : response) {
    sum += Lane(v, lane) * z;
    z *= step;
  }
  return std::abs(sum);
}

// The Cookbook's biquad for one mode, in its own notation.
struct Cookbook {
  double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

  double Gain(double w) const {
    std::complex<double> z1 = std::polar(1.0, -w);
    std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
  }
};

// The unit takes sin w0 and cos w0 from FastSine (about 0.1 % off), so the Cookbook's formulas
// are given the same two values; everything after them is the Cookbook's own arithmetic. Q and
// A come from exp2 here and from Exp2 (within about 2e-5) in the unit.
Cookbook CookbookFilter(int mode, double w0, double q, double gainA) {
  const double sn = Lane0(FastSine(Splat(w0))), cs = Lane0(FastSine(Splat(w0 + kPi / 2)));
  const double alpha = sn / (2 * q), a = gainA;
  const double shelf = 2 * std::sqrt(a) * alpha;
  switch (mode) {
    case 0: return {(1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
    case 1: return {(1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
    case 2: return {sn / 2, 0, -sn / 2, 1 + alpha, -2 * cs, 1 - alpha};
    case 4: return {1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha};
    case 6: return {1 + alpha * a, -2 * cs, 1 - alpha * a, 1 + alpha / a, -2 * cs, 1 - alpha / a};
    case 7:
      return {a * ((a + 1) - (a - 1) * cs + shelf), 2 * a * ((a - 1) - (a + 1) * cs),
              a * ((a + 1) - (a - 1) * cs - shelf), (a + 1) + (a - 1) * cs + shelf,
              -2 * ((a - 1) + (a + 1) * cs), (a + 1) + (a - 1) * cs - shelf};
    case 8:
      return {a * ((a + 1) + (a - 1) * cs + shelf), -2 * a * ((a - 1) + (a + 1) * cs),
              a * ((a + 1) + (a - 1) * cs - shelf), (a + 1) - (a - 1) * cs + shelf,
              2 * ((a - 1) - (a + 1) * cs), (a + 1) - (a - 1) * cs - shelf};
  }
  ADD_FAILURE() << "no Cookbook response for mode " << mode;
  return {};
}

// The inputs as the unit documents them: cutoff c = 2^(10 (x - 1)) of half the sample rate
// (the control squared with bit 6), Q = 2^(10 r), and the gain's level (g - 0.75) x 128 with
// A = 2^(level / 12).
double CutoffFraction(double x, uint16_t word) {
  if (word & kSquaredCutoffBit) return std::min(x * x, kCeiling);
  return std::min(std::exp2(10 * (x - 1)), kCeiling);
}

struct BiquadCase {
  const char* what;
  uint16_t word;
  float cutoff[2];  // per lane
  float resonance;
  float gain[2];    // per lane
};

const BiquadCase kBiquadCases[] = {
    {"low-pass", 0x000, {0.5f, 0.7f}, 0.0f, {0.75f, 0.75f}},
    {"high-pass", 0x001, {0.6f, 0.8f}, -0.05f, {0.75f, 0.75f}},
    {"band-pass, two sections", 0x102, {0.6f, 0.75f}, 0.1f, {0.75f, 0.75f}},
    {"notch", 0x004, {0.65f, 0.55f}, 0.0f, {0.75f, 0.75f}},
    {"peaking, +12 and -12 levels", 0x006, {0.6f, 0.6f}, 0.0f, {0.84375f, 0.65625f}},
    {"low shelf", 0x007, {0.55f, 0.65f}, -0.05f, {0.84375f, 0.65625f}},
    {"high shelf, four sections", 0x208, {0.7f, 0.6f}, -0.05f, {0.796875f, 0.703125f}},
    {"low-pass, squared control", 0x040, {0.5f, 0.3f}, 0.0f, {0.75f, 0.75f}},
    {"low-pass, control at and past 1 reaches the ceiling", 0x000, {1.0f, 2.5f}, 0.0f, {0.75f, 0.75f}},
};

TEST(Biquad, MagnitudeFollowsTheCookbook) {
  constexpr uint32_t kLength = 16384;
  for (const BiquadCase& t : kBiquadCases) {
    SCOPED_TRACE(t.what);
    auto response = Render(kLength, [&](PatchBuilder& b) {
      return b.Node(kBiquadType,
                    {Impulse(b), b.Constant(t.cutoff[0], t.cutoff[1]), b.Constant(t.resonance),
                     b.Constant(t.gain[0], t.gain[1])},
                    {t.word});
    });
    const int mode = t.word & kFilterModeMask;
    const int count = (t.word >> kCascadeCountShift) & kCascadeCountMask;
    const int sections = count == 0 ? 1 : 2 * count;
    for (int lane = 0; lane < 2; ++lane) {
      const double w0 = kPi * CutoffFraction(t.cutoff[lane], t.word);
      const double a = std::exp2((t.gain[lane] - 0.75) * 128 / 12);
      Cookbook cookbook = CookbookFilter(mode, w0, std::exp2(10.0 * t.resonance), a);
      for (double ratio : {0.25, 0.7, 1.0, 1.4, 3.0}) {
        const double w = std::min(w0 * ratio, 0.98 * kPi);
        const double expected = std::pow(cookbook.Gain(w), sections);
        const double measured = MeasuredGain(response, lane, w);
        EXPECT_NEAR(measured, expected, 1e-4 * expected + 1e-7)
            << "lane " << lane << ", " << w * kSampleRate / (2 * kPi) << " Hz";
      }
    }
  }
}

TEST(Biquad, ModesWithoutANumeratorAreSilent) {
  for (uint16_t word : {uint16_t{0x003}, uint16_t{0x005}, uint16_t{0x145}}) {
    auto out = Render(256, [&](PatchBuilder& b) {
      return b.Node(kBiquadType, {Impulse(b), b.Constant(0.6f), b.Constant(0.2f), b.Constant(0.75f)}, {word});
    });
    for (StereoPair v : out) {
      ASSERT_EQ(L(v), 0.0) << "word " << word;
      ASSERT_EQ(R(v), 0.0) << "word " << word;
    }
  }
}

// Outside any voice the voice bit reads an all-zero voice: a cutoff of 0, whatever the
// control says, and whether or not bit 6 is set too.
TEST(CutoffMapping, VoiceBitOutsideAVoiceReadsAZeroFrequency) {
  constexpr uint32_t kLength = 512;
  auto svf = [&](uint16_t word) {
    return Render(kLength, [&](PatchBuilder& b) {
      return b.Node(kStateVariableFilterType, {Impulse(b), b.Constant(0.5f), b.Constant(0.3f)}, {word});
    });
  };
  // A high-pass with F = 0 passes its input unchanged.
  auto voiceHighPass = svf(kMixHighPass | kVoiceCutoffBit | kSquaredCutoffBit);
  auto squaredHighPass = svf(kMixHighPass | kSquaredCutoffBit);
  EXPECT_EQ(L(voiceHighPass[0]), 1.0);
  EXPECT_EQ(R(voiceHighPass[0]), 1.0);
  for (uint32_t n = 1; n < kLength; ++n) ASSERT_EQ(L(voiceHighPass[n]), 0.0) << n;
  EXPECT_NE(L(squaredHighPass[1]), 0.0) << "without the voice bit the control sets the cutoff";

  // A band-pass Biquad at cutoff 0 has sin w = 0 and so no numerator.
  auto voiceBandPass = Render(kLength, [&](PatchBuilder& b) {
    return b.Node(kBiquadType, {Impulse(b), b.Constant(0.5f), b.Constant(0.0f), b.Constant(0.75f)},
                  {static_cast<uint16_t>(kBiquadBandPass | kVoiceCutoffBit)});
  });
  for (StereoPair v : voiceBandPass) ASSERT_EQ(L(v), 0.0);
}

// Inside a voice the voice bit tunes the filter to the voice's frequency: a band-pass Biquad
// centred there (Cookbook, w0 = 2 pi f), and a band-pass StateVariableFilter peaking there.
TEST(CutoffMapping, VoiceBitFollowsTheVoice) {
  constexpr uint32_t kLength = 16384;
  constexpr int kKey = 69;  // 440 Hz
  const double hz = 440.0;
  // The cutoff control (0.3) is ignored; the resonance is Q = 4 for the Biquad, D = 0.1 for
  // the StateVariableFilter.
  const float biquadResonance = 0.2f, svfResonance = 0.9f;
  auto render = [&](uint32_t type, uint16_t word) {
    PatchBuilder b;
    Ref pulse = b.Voice(kTriggerType, {b.Constant(1.0f)});
    float resonance = type == kBiquadType ? biquadResonance : svfResonance;
    std::vector<Ref> inputs = {pulse, b.Constant(0.3f), b.Constant(resonance)};
    if (type == kBiquadType) inputs.push_back(b.Constant(0.75f));
    Ref filter = b.Node(type, inputs, {word}, /*shared=*/false);
    Ref one = b.Constant(1.0f);
    b.Instrument(0, b.Voice(kVoiceOutputType, {filter, one, one}), b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f));
    SongTrack notes{kNoteOnTrack, 0, 0, {{0, kKey, 100}}};
    EngineHarness h(b.Build(), BuildSong(120.0f, kLength, 64, {notes}));
    return h.RunSamples(kLength);
  };
  const double w0 = 2 * kPi * hz / kSampleRate;
  auto biquad = render(kBiquadType, kBiquadBandPass | kVoiceCutoffBit);
  Cookbook cookbook = CookbookFilter(kBiquadBandPass, w0, std::exp2(10.0 * biquadResonance), 1.0);
  for (double ratio : {0.5, 1.0, 2.0}) {
    double expected = cookbook.Gain(w0 * ratio);
    EXPECT_NEAR(MeasuredGain(biquad, 0, w0 * ratio), expected, 1e-4 * expected) << ratio;
  }

  auto svf = render(kStateVariableFilterType, kMixBandPass | kVoiceCutoffBit);
  double bestHz = 0, bestGain = 0;
  for (double f = 0.5 * hz; f < 1.5 * hz; f += 1.0) {
    double g = MeasuredGain(svf, 1, 2 * kPi * f / kSampleRate);
    if (g > bestGain) bestGain = g, bestHz = f;
  }
  EXPECT_NEAR(bestHz, hz, 0.01 * hz);
}

TEST(FilterChecks, RefuseWhatTheStateCannotHold) {
  struct Case {
    uint32_t type;
    uint16_t word;
    bool refused;
  };
  const Case cases[] = {
      {kBiquadType, 0x008, false}, {kBiquadType, 0x009, true},  {kBiquadType, 0x00F, true},  {kBiquadType, 0x003, false},
      {kBiquadType, 0x600, false}, {kBiquadType, 0x700, true},  {kBiquadType, 0xF0C0, false},
      {kStateVariableFilterType, 0x40F, false}, {kStateVariableFilterType, 0x500, true},
      {kStateVariableFilterType, 0xF00, true},
  };
  for (const Case& c : cases) {
    PatchBuilder b;
    std::vector<Ref> inputs = {b.Constant(0.0f), b.Constant(0.5f), b.Constant(0.0f)};
    if (c.type == kBiquadType) inputs.push_back(b.Constant(0.75f));
    b.SetOutput(b.Node(c.type, inputs, {c.word}, true));
    std::string error = CheckPatch(b.Build());
    EXPECT_EQ(!error.empty(), c.refused) << "type " << c.type << " word 0x" << std::hex << c.word << ": " << error;
  }
}

// A Patch that skipped the checker still stays inside the Node: the count is capped at the
// state's room rather than running sections past it.
TEST(FilterChecks, UncheckedCountFieldsStayInsideTheState) {
  constexpr uint32_t kLength = 256;
  auto run = [&](uint32_t type, uint16_t word) {
    PatchBuilder b;
    std::vector<Ref> inputs = {Impulse(b), b.Constant(0.7f), b.Constant(0.2f)};
    if (type == kBiquadType) inputs.push_back(b.Constant(0.75f));
    b.SetOutput(b.Node(type, inputs, {word}, true));
    EngineHarness h(b.Build(), SilentSong(kLength), {}, /*check=*/false);
    return h.RunSamples(kLength);
  };
  auto biquadCapped = run(kBiquadType, 0xF00);
  auto biquadFull = run(kBiquadType, 0x600);
  auto svfCapped = run(kStateVariableFilterType, 0xF01);
  auto svfFull = run(kStateVariableFilterType, 0x401);
  for (uint32_t n = 0; n < kLength; ++n) {
    ASSERT_EQ(L(biquadCapped[n]), L(biquadFull[n])) << n;
    ASSERT_EQ(L(svfCapped[n]), L(svfFull[n])) << n;
  }
}

// Chamberlin's filter run twice per sample is tuned as at twice the rate: the band-pass peak
// sits where F = 2 sin(pi f / 88200). Low-pass DC gain 1; high- and band-pass 0 at DC.
TEST(StateVariableFilter, TuningAndDcGains) {
  constexpr uint32_t kLength = 16384;
  const float control = 0.3162f;  // squared: F of about 0.1
  const double f = double(control) * double(control);
  const double peakHz = 2 * kSampleRate / kPi * std::asin(f / 2);
  auto response = [&](uint16_t mix) {
    return Render(kLength, [&](PatchBuilder& b) {
      return b.Node(kStateVariableFilterType, {Impulse(b), b.Constant(control), b.Constant(0.9f)},
                    {static_cast<uint16_t>(mix | kSquaredCutoffBit)});
    });
  };
  auto band = response(kMixBandPass);
  double bestHz = 0, bestGain = 0;
  for (double hz = 0.5 * peakHz; hz < 1.5 * peakHz; hz += 1.0) {
    double g = MeasuredGain(band, 0, 2 * kPi * hz / kSampleRate);
    if (g > bestGain) bestGain = g, bestHz = hz;
  }
  EXPECT_NEAR(bestHz, peakHz, 0.01 * peakHz);
  EXPECT_NEAR(MeasuredGain(response(kMixLowPass), 0, 0.0), 1.0, 1e-9);
  EXPECT_NEAR(MeasuredGain(response(kMixHighPass), 1, 0.0), 0.0, 1e-9);
  EXPECT_NEAR(MeasuredGain(band, 1, 0.0), 0.0, 1e-9);
}

TEST(StateVariableFilter, OutputMixes) {
  constexpr uint32_t kLength = 300;
  auto mix = [&](uint16_t bits) {
    return Render(kLength, [&](PatchBuilder& b) {
      return b.Node(kStateVariableFilterType, {Impulse(b), b.Constant(0.55f, 0.75f), b.Constant(0.4f)}, {bits});
    });
  };
  auto low = mix(kMixLowPass), high = mix(kMixHighPass), band = mix(kMixBandPass);
  auto notch = mix(kMixLowPass | kMixHighPass);
  auto lowMinusHigh = mix(kMixLowPass | kMixMinusHighPass);
  auto nothing = mix(kMixHighPass | kMixMinusHighPass);
  auto all = mix(kMixLowPass | kMixHighPass | kMixBandPass);
  for (uint32_t n = 0; n < kLength; ++n) {
    for (int lane = 0; lane < 2; ++lane) {
      double l = Lane(low[n], lane), h = Lane(high[n], lane), bp = Lane(band[n], lane);
      ASSERT_EQ(Lane(nothing[n], lane), 0.0) << n;
      // The test adds to nearest, the unit toward zero: allow the last bit.
      ASSERT_NEAR(Lane(notch[n], lane), l + h, 1e-15) << n;
      ASSERT_NEAR(Lane(lowMinusHigh[n], lane), l - h, 1e-15) << n;
      ASSERT_NEAR(Lane(all[n], lane), (l + h) + bp, 1e-15) << n;
    }
  }
}

// Identical stages in series: the response of 2n stages is the single stage's to the 2n-th power.
TEST(StateVariableFilter, CascadeMultipliesTheResponse) {
  constexpr uint32_t kLength = 16384;
  auto response = [&](uint16_t count) {
    return Render(kLength, [&](PatchBuilder& b) {
      return b.Node(kStateVariableFilterType, {Impulse(b), b.Constant(0.6f), b.Constant(0.5f)},
                    {static_cast<uint16_t>(kMixLowPass | count << kCascadeCountShift)});
    });
  };
  auto one = response(0), two = response(1), four = response(2);
  for (double w : {0.01, 0.05, 0.1, 0.3}) {
    double single = MeasuredGain(one, 0, w);
    EXPECT_NEAR(MeasuredGain(two, 0, w), std::pow(single, 2), 1e-6 + 1e-6 * single) << w;
    EXPECT_NEAR(MeasuredGain(four, 0, w), std::pow(single, 4), 1e-6 + 1e-6 * single) << w;
  }
}

// y = G x + c y with G = 1 - |c|: for a unit step, y_n = G (1 - c^(n+1)) / (1 - c).
TEST(OnePole, StepResponseMatchesTheClosedForm) {
  for (float c : {0.5f, 0.9f, -0.5f, 0.0f}) {
    auto out = Render(200, [&](PatchBuilder& b) { return b.Node(kOnePoleType, {b.Constant(1.0f), b.Constant(c)}); });
    const double g = 1 - std::fabs(double(c));
    for (uint32_t n = 0; n < out.size(); ++n) {
      double expected = g * (1 - std::pow(double(c), n + 1)) / (1 - c);
      ASSERT_NEAR(L(out[n]), expected, 1e-12) << "c " << c << ", sample " << n;
    }
  }
}

// The coefficient input rises by 1/60 per sample and passes 1 at sample 59, but the
// coefficients change only on control ticks: from sample 64 on, c = 1 and G = 0 hold the
// output (+1) or flip its sign every sample (-1).
TEST(OnePole, LimitsHoldOrAlternateFromTheNextControlTick) {
  constexpr uint32_t kLength = 400;
  auto hold = Render(kLength, [&](PatchBuilder& b) {
    Ref ramp = Ramp(b, 1.0f / 60);
    return b.Node(kOnePoleType, {ramp, ramp});
  });
  auto flip = Render(kLength, [&](PatchBuilder& b) {
    return b.Node(kOnePoleType, {b.Constant(1.0f), b.Node(kNegateType, {Ramp(b, 1.0f / 60)})});
  });
  for (uint32_t n = 60; n < 64; ++n) EXPECT_NE(L(hold[n]), L(hold[n - 1])) << n;
  for (uint32_t n = 64; n < kLength; ++n) {
    ASSERT_EQ(L(hold[n]), L(hold[63])) << n;
    ASSERT_EQ(L(flip[n]), -L(flip[n - 1])) << n;
  }
  EXPECT_NE(L(flip[63]), 0.0);
}

// With every gain at 0.75 (Exp2(0), a hair below 1) the three bands add up to the input
// three samples back.
TEST(ThreeBandEqualizer, UnityGainIsAThreeSampleDelay) {
  constexpr uint32_t kLength = 2000;
  std::vector<std::pair<const char*, std::function<Ref(PatchBuilder&)>>> inputs = {
      {"impulse", [](PatchBuilder& b) { return Impulse(b); }},
      {"ramp", [](PatchBuilder& b) { return Ramp(b, 0.01f); }},
  };
  for (auto& [what, input] : inputs) {
    SCOPED_TRACE(what);
    auto out = Render(kLength, [&](PatchBuilder& b) {
      Ref unity = b.Constant(0.75f);
      return b.Node(kThreeBandEqualizerType, {input(b), unity, unity, unity});
    });
    auto in = Render(kLength, input);
    for (uint32_t n = 0; n < kLength; ++n) {
      double expected = n < 3 ? 0.0 : L(in[n - 3]);
      ASSERT_NEAR(L(out[n]), expected, 1e-12 + 1e-9 * std::fabs(expected)) << n;
      ASSERT_NEAR(R(out[n]), expected, 1e-12 + 1e-9 * std::fabs(expected)) << n;
    }
  }
}

// At DC the low chain settles on the input and the mid and high bands vanish: the output is
// the low gain, 2^((g - 0.75) x 128 / 6), whatever the other two gains say.
TEST(ThreeBandEqualizer, DirectCurrentTakesTheLowGain) {
  struct Case {
    float low[2], mid, high;
  };
  const Case cases[] = {
      {{0.796875f, 0.65625f}, 0.75f, 0.75f},
      {{0.75f, 0.75f}, 0.5f, 1.0f},
      {{0.7f, 0.9f}, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto out = Render(3000, [&](PatchBuilder& b) {
      return b.Node(kThreeBandEqualizerType,
                    {b.Constant(1.0f), b.Constant(c.low[0], c.low[1]), b.Constant(c.mid), b.Constant(c.high)});
    });
    for (int lane = 0; lane < 2; ++lane) {
      double expected = std::exp2((c.low[lane] - 0.75) * 128 / 6);
      EXPECT_NEAR(Lane(out.back(), lane), expected, 1e-8 * expected) << "low " << c.low[lane];
    }
  }
}

}  // namespace
