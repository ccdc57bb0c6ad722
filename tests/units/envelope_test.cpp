// Envelope (5): stages per lane, linear and exponential decay and release, the voice's trigger
// and gate, level-scale gain and activity. Most cases run one sample per tick and drive the
// trigger and gate through a voice record that the test points CurrentVoice at.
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
#include "units/envelope.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

using Ref = PatchBuilder::Ref;

constexpr double kSilence = 1.52587890625e-05;  // 2^-16
constexpr uint64_t kAllOnes = ~uint64_t{0};

// r(t) = 1 / (max(t, 0)^3 x 418381.75 + 1), under the render's rounding (caller's scope).
double Rate(double t) {
  double m = t > 0.0 ? t : 0.0;
  return 1.0 / (((m * m) * m) * 418381.75 + 1.0);
}
double Exp2Of(double x) { return Lane0(Exp2(Splat(x))); }

struct Frame {
  StereoPair out, activity;
};

// An Envelope whose trigger and gate come from the voice record (flags 0x30; inputs 0 and 1
// are 0), the other inputs as given.
struct VoiceDriven {
  PatchBuilder b;
  Ref env;
  VoiceDriven(float attack, float decay, float sustain, float release, float level, uint16_t flags) {
    Ref zero = b.Constant(0.0f);
    env = b.Node(kEnvelopeType,
                 {zero, zero, b.Constant(attack), b.Constant(decay), b.Constant(sustain), b.Constant(release),
                  b.Constant(level)},
                 {static_cast<uint16_t>(flags | kVoiceTrigger | kVoiceGate)});
    b.SetOutput(env);
  }

  // Runs `samples` samples; before each, `drive` sets the voice's trigger and gate (and may
  // touch the engine).
  std::vector<Frame> Run(int samples, const std::function<void(int, VoiceRecord&, EngineHarness&)>& drive) {
    VoiceRecord voice{};
    EngineHarness h(b.Build(), SilentSong(static_cast<uint32_t>(samples), 1));
    h.engine().currentVoice = &voice;
    Node* node = h.NodeAt(WordOf(h.patch(), env));
    std::vector<Frame> frames;
    for (int n = 0; n < samples; ++n) {
      drive(n, voice, h);
      h.RunSamples(1);
      frames.push_back({node->out, node->activity});
    }
    return frames;
  }

};

// Trigger in the first sample, gate high for `high` samples.
auto TriggerThenHold(int high) {
  return [high](int n, VoiceRecord& v, EngineHarness&) {
    v.trigger = Splat(n == 0 ? 1.0 : 0.0);
    v.gate = Splat(n < high ? 1.0 : 0.0);
  };
}

bool Active(StereoPair activity, int lane) {
  return Bits(lane == 0 ? Lane0(activity) : Lane1(activity)) == kAllOnes;
}
bool Clear(StereoPair activity) { return Bits(Lane0(activity)) == 0 && Bits(Lane1(activity)) == 0; }

}  // namespace

// Attack 0 and decay 0: the trigger sample is at full level, the next at the sustain level,
// which holds while the gate is high.
TEST(Envelope, ZeroAttackAndDecayReachSustainInTwoSamples) {
  VoiceDriven rig(0.0f, 0.0f, 0.5f, 0.0f, 0.8f, 0);
  auto frames = rig.Run(40, TriggerThenHold(40));
  const double gain = double{0.8f};
  EXPECT_EQ(L(frames[0].out), gain * 1.0);
  for (int n = 1; n < 40; ++n) {
    ASSERT_EQ(L(frames[n].out), gain * 0.5) << n;
    ASSERT_EQ(R(frames[n].out), gain * 0.5) << n;
    ASSERT_TRUE(Active(frames[n].activity, 0) && Active(frames[n].activity, 1)) << n;
  }
}

// Exponential decay of time 0 towards 0: 1, then 2^-10, then 2^-20 (entering Sustain), then
// the sustain level itself; activity clears once the level is at most 2^-16.
TEST(Envelope, ExponentialDecayOfTimeZero) {
  VoiceDriven rig(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, kExponential);
  auto frames = rig.Run(6, TriggerThenHold(6));
  RenderNumerics numerics;
  double factor = Exp2Of(1.0 * -10.0);
  double second = (1.0 - 0.0) * (1.0 * factor) + 0.0;
  double third = (1.0 - 0.0) * ((1.0 * factor) * factor) + 0.0;
  const std::vector<double> expected = {1.0, second, third, 0.0, 0.0, 0.0};
  const std::vector<bool> active = {true, true, false, false, false, false};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(L(frames[n].out), expected[n]) << n;
    EXPECT_EQ(Active(frames[n].activity, 0), active[n]) << n;
  }
  EXPECT_NEAR(second, 0x1p-10, 1e-6);
  EXPECT_NEAR(third, 0x1p-20, 1e-9);
}

// Gate low in the trigger's sample: Attack and at once Release at rate 0; nothing sounds.
// A later trigger with the gate high starts normally.
TEST(Envelope, GateLowInTheTriggerSampleReleasesAtOnce) {
  VoiceDriven rig(0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0);
  auto frames = rig.Run(20, [](int n, VoiceRecord& v, EngineHarness&) {
    v.trigger = Splat(n == 0 || n == 10 ? 1.0 : 0.0);
    v.gate = Splat(n >= 10 ? 1.0 : 0.0);
  });
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(L(frames[n].out), 0.0) << n;
    EXPECT_TRUE(Clear(frames[n].activity)) << n;
  }
  EXPECT_EQ(L(frames[10].out), 1.0);
  EXPECT_EQ(L(frames[11].out), 0.5);
}

// A trigger held high restarts the attack from 0 every sample, so the level never exceeds one
// step; released, the attack goes on from there.
TEST(Envelope, HeldTriggerRestartsEverySample) {
  VoiceDriven rig(0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0);
  auto frames = rig.Run(24, [](int n, VoiceRecord& v, EngineHarness&) {
    v.trigger = Splat(n < 20 ? 1.0 : 0.0);
    v.gate = Splat(1.0);
  });
  RenderNumerics numerics;
  double step = Rate(0.5);
  for (int n = 0; n < 20; ++n) ASSERT_EQ(L(frames[n].out), step) << n;
  EXPECT_EQ(L(frames[20].out), step + step);
  EXPECT_EQ(L(frames[21].out), (step + step) + step);
}

// Release from a sustain of 0.8: the linear release loses 0.8 x r per sample and reaches 0
// after about 1/r samples; the exponential one falls by 2^-10 in that time. The level holds
// while the gate goes high again without a trigger, then falls on at the same rate.
TEST(Envelope, LinearAndExponentialRelease) {
  constexpr int kHighUntil = 4, kLowUntil = 150, kHighAgainUntil = 200, kSamples = 700;
  for (bool exponential : {false, true}) {
    SCOPED_TRACE(exponential ? "exponential" : "linear");
    VoiceDriven rig(0.0f, 0.0f, 0.8f, 0.1f, 1.0f, exponential ? kExponential : 0);
    auto frames = rig.Run(kSamples, [](int n, VoiceRecord& v, EngineHarness&) {
      v.trigger = Splat(n == 0 ? 1.0 : 0.0);
      v.gate = Splat(n < kHighUntil || (n >= kLowUntil && n < kHighAgainUntil) ? 1.0 : 0.0);
    });
    RenderNumerics numerics;
    const double sustain = double{0.8f};
    const double rr = Rate(double{0.1f});
    const double rate = sustain * rr;  // the release starts from the sustain level
    const double factor = Exp2Of(rr * -10.0);
    // The decay (time 0: rate 1 - S, factor 2^-10) runs from the peak of sample 0.
    const double decayFactor = Exp2Of(1.0 * -10.0);
    double level = 1.0, decayState = 1.0;
    bool decaying = true;
    int lowSamples = 0, silentAfter = -1;
    for (int n = 1; n < kSamples; ++n) {
      bool low = n >= kHighUntil && !(n >= kLowUntil && n < kHighAgainUntil);
      if (n < kHighUntil) {
        if (decaying) {
          double linear = level - (1.0 - sustain) * 1.0;
          decayState = decayState * decayFactor;
          level = exponential ? (1.0 - sustain) * decayState + sustain : (linear > sustain ? linear : sustain);
          decaying = !(level <= sustain + kSilence);
        } else {
          level = sustain;
        }
      } else if (low) {
        level = exponential ? level * factor : (level - rate > 0.0 ? level - rate : 0.0);
        ++lowSamples;
        if (level == 0.0 && silentAfter < 0) silentAfter = lowSamples;
        // About one release time in: 2^-10 of the start for the exponential release.
        if (exponential && lowSamples == static_cast<int>(1.0 / rr)) { EXPECT_NEAR(level / sustain, 0x1p-10, 2e-5); }
      }
      ASSERT_EQ(L(frames[n].out), level) << "sample " << n;
      ASSERT_EQ(Active(frames[n].activity, 0), level > kSilence) << "sample " << n;
    }
    if (!exponential) { EXPECT_NEAR(silentAfter, 1.0 / rr, 1.0); }
    EXPECT_NE(L(frames[kHighAgainUntil - 1].out), 0.0);  // it held while the gate was high
  }
}

// Gain: linear, or on the level scale where 0.75 is unity and 0 gives 2^-16. The gain is
// taken up on control ticks only.
TEST(Envelope, OutputGainOnTheLevelScale) {
  struct Case {
    float level;
    uint16_t flags;
    std::function<double()> gain;
  };
  const std::vector<Case> cases = {
      {0.75f, kDecibelLevel, [] { return Exp2Of(((0.75 - 0.75) * 128.0) / 6.0); }},
      {0.0f, kDecibelLevel, [] { return Exp2Of(((0.0 - 0.75) * 128.0) / 6.0); }},
      {0.796875f, kDecibelLevel, [] { return Exp2Of(((0.796875 - 0.75) * 128.0) / 6.0); }},
      {0.3f, 0, [] { return double{0.3f}; }},
      {-2.0f, 0, [] { return -2.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " flags " + std::to_string(c.flags));
    VoiceDriven rig(0.0f, 0.0f, 1.0f, 0.0f, c.level, c.flags);
    auto frames = rig.Run(4, TriggerThenHold(4));
    RenderNumerics numerics;
    double gain = c.gain();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(L(frames[n].out), gain * 1.0) << n;
    if (c.flags & kDecibelLevel) { EXPECT_NEAR(gain, std::exp2((c.level - 0.75) * 128.0 / 6.0), 1e-9); }
  }

  // A changed level input reaches the output at the next control tick (sample 16).
  VoiceDriven rig(0.0f, 0.0f, 1.0f, 0.0f, 0.4375f, 0);
  Ref level = rig.b.Constant(0.4375f);
  auto frames = rig.Run(20, [&](int n, VoiceRecord& v, EngineHarness& h) {
    TriggerThenHold(20)(n, v, h);
    if (n == 5) h.NodeAt(WordOf(h.patch(), level))->out = Splat(0.25);
  });
  for (int n = 0; n < 20; ++n) EXPECT_EQ(L(frames[n].out), n < 16 ? 0.4375 : 0.25) << n;
}

// Each lane runs its own envelope. While only one lane is in Sustain it keeps its level; once
// both are, the level follows the sustain input live.
TEST(Envelope, LanesAndLiveSustain) {
  PatchBuilder b;
  Ref zero = b.Constant(0.0f);
  Ref sustain = b.Constant(0.5f);
  Ref env = b.Node(kEnvelopeType,
                   {zero, zero, b.Constant(0.0f, 0.05f), zero, sustain, zero, b.Constant(1.0f)},
                   {kVoiceTrigger | kVoiceGate});
  b.SetOutput(env);
  VoiceRecord voice{};
  EngineHarness h(b.Build(), SilentSong(100, 1));
  h.engine().currentVoice = &voice;
  Node* node = h.NodeAt(WordOf(h.patch(), env));
  Node* sustainNode = h.NodeAt(WordOf(h.patch(), sustain));
  voice.gate = Splat(1.0);

  double rightStep;
  {
    RenderNumerics numerics;
    rightStep = Rate(double{0.05f});
  }
  double right = 0.0;
  int rightPeak = -1;
  for (int n = 0; n < 100; ++n) {
    voice.trigger = Splat(n == 0 ? 1.0 : 0.0);
    if (n == 10) sustainNode->out = Splat(0.25);
    if (n == 90) sustainNode->out = Splat(0.125);
    h.RunSamples(1);
    if (rightPeak < 0) {
      RenderNumerics numerics;
      right = right + rightStep < 1.0 ? right + rightStep : 1.0;
      if (right == 1.0) rightPeak = n;
    }
    if (n == 0) {
      EXPECT_EQ(L(node->out), 1.0);
    } else if (rightPeak < 0 || n <= rightPeak + 1) {
      // Left holds the level it entered Sustain with; right is still on its way.
      ASSERT_EQ(L(node->out), 0.5) << n;
      if (rightPeak < 0 || n == rightPeak) { ASSERT_EQ(R(node->out), right) << n; }
      if (n == rightPeak + 1) { ASSERT_EQ(R(node->out), 0.25) << n; }  // decayed to Sustain
    } else {
      ASSERT_EQ(L(node->out), n < 90 ? 0.25 : 0.125) << n;
      ASSERT_EQ(R(node->out), n < 90 ? 0.25 : 0.125) << n;
    }
  }
  EXPECT_GT(rightPeak, 40);
  EXPECT_LT(rightPeak, 60);
}

// Each voice flag adds the voice's value to its input, and without the flag the voice's value
// is ignored: every combination (each has a function of its own) against one voice record.
// The voice trigger is 0.25 in sample 2 and -0.25 elsewhere; the voice gate 0 up to sample 5
// and -0.5 after it. With the trigger flag input 0 is 0.25 (a trigger in sample 2 only),
// without it 0.5 (a trigger held in every sample); input 1 is 0.75 (high unless -0.5 is added).
TEST(Envelope, VoiceFlagsAddToTheInputs) {
  struct Case {
    uint16_t flags;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {kVoiceTrigger | kVoiceGate, {0.0, 0.0, 1.0, 0.5, 0.5, 0.5, 0.0, 0.0}},
      {kVoiceTrigger, {0.0, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5, 0.5}},
      {kVoiceGate, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0}},
      {0, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref trigger = b.Constant((c.flags & kVoiceTrigger) ? 0.25f : 0.5f);
    Ref env = b.Node(kEnvelopeType,
                     {trigger, b.Constant(0.75f), zero, zero, b.Constant(0.5f), zero, b.Constant(1.0f)}, {c.flags});
    b.SetOutput(env);
    VoiceRecord voice{};
    EngineHarness h(b.Build(), SilentSong(8, 1));
    h.engine().currentVoice = &voice;
    Node* node = h.NodeAt(WordOf(h.patch(), env));
    std::vector<double> out;
    for (int n = 0; n < 8; ++n) {
      voice.trigger = Splat(n == 2 ? 0.25 : -0.25);
      voice.gate = Splat(n < 6 ? 0.0 : -0.5);
      h.RunSamples(1);
      out.push_back(L(node->out));
    }
    EXPECT_EQ(out, c.expected) << "flags " << c.flags;
  }
}

// Outside any voice the voice flags read the all-zero record: the Envelope runs on its own
// inputs alone.
TEST(Envelope, VoiceFlagsOutsideAVoiceReadZero) {
  for (bool triggered : {false, true}) {
    PatchBuilder b;
    Ref one = b.Constant(1.0f);
    Ref trigger = triggered ? b.Node(kTriggerType, {one}) : b.Constant(0.0f);
    Ref env = b.Node(kEnvelopeType, {trigger, b.Constant(0.75f), b.Constant(0.0f), b.Constant(0.0f),
                                     b.Constant(0.5f), b.Constant(0.0f), one},
                     {kVoiceTrigger | kVoiceGate});
    b.SetOutput(env);
    EngineHarness h(b.Build(), SilentSong(64));
    auto out = h.RunSamples(64);
    for (int n = 0; n < 64; ++n) {
      double expected = !triggered ? 0.0 : n == 0 ? 1.0 : 0.5;
      ASSERT_EQ(L(out[n]), expected) << n;
    }
  }
}

// In a voice whose VoiceOutput watches its Envelope (flags 0x30) through an ActivityGate, the
// Instrument frees the voice in the first sample after the note-off in which the level is at
// most 2^-16: the sample that the release's own recurrence names.
TEST(Envelope, VoiceEndsWhenItsEnvelopeFallsSilent) {
  constexpr uint32_t kNoteOffTick = 32;  // a control tick at one sample per tick
  for (bool exponential : {false, true}) {
    SCOPED_TRACE(exponential ? "exponential" : "linear");
    PatchBuilder b;
    Ref zero = b.Constant(0.0f);
    Ref env = b.Voice(kEnvelopeType,
                      {zero, zero, zero, zero, b.Constant(0.5f), b.Constant(0.1f), b.Constant(1.0f)},
                      {static_cast<uint16_t>(kVoiceTrigger | kVoiceGate | (exponential ? kExponential : 0))});
    Ref sounding = b.Voice(kActivityGateType, {env});
    Ref voiceRoot = b.Voice(kVoiceOutputType, {env, b.Constant(1.0f), sounding});
    Ref instrument = b.Instrument(0, voiceRoot, zero, zero, zero);
    std::vector<SongTrack> tracks = {{1, 0, 0, {{0, 60, 100}}}, {0, 0, 0, {{kNoteOffTick, 60, 0}}}};
    EngineHarness h(b.Build(), BuildSong(120.0f, 2000, 1, tracks));
    VoiceTable& voices = VoiceTableOf(h.NodeAt(WordOf(h.patch(), instrument)));

    int expectedEnd;
    {
      RenderNumerics numerics;
      const double sustain = 0.5, rr = Rate(double{0.1f});
      const double rate = sustain * rr, factor = Exp2Of(rr * -10.0);
      double level = sustain;
      expectedEnd = kNoteOffTick;
      for (;; ++expectedEnd) {
        level = exponential ? level * factor : (level - rate > 0.0 ? level - rate : 0.0);
        if (!(level > kSilence)) break;
      }
    }
    int end = -1;
    for (int n = 0; n < 2000 && end < 0; ++n) {
      h.RunSamples(1);
      if (voices.voiceCount == 0) end = n;
    }
    EXPECT_EQ(end, expectedEnd);
    EXPECT_GT(end, static_cast<int>(kNoteOffTick) + 100);
  }
}
