// Delay, AllpassDelay and EchoDelay: where an impulse comes out for every time mode, the
// clamps, the feedback path with ping-pong, when a time change takes effect, and the ring's
// bounds before the first control tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kernels.h"
#include "core/memory.h"
#include "core/node.h"
#include "core/numerics.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "units/arithmetic.h"
#include "units/buffers.h"
#include "units/delays.h"
#include "tests/support/test_engine.h"
#include "core/unit_type.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
Engine& engine = *testEngine;

constexpr uint16_t kPingPong = 0x80;
constexpr float kMaxFeedback = 0.997650146484375f;

struct Tap {
  uint32_t sample;
  double left, right;
};

// A unit impulse at sample 0 (1.0 in the lanes of `lanes`), through a Trigger on 1.0.
PatchBuilder::Ref Impulse(PatchBuilder& b, float left = 1.0f, float right = 1.0f) {
  return b.Node(kMultiplyType, {b.Node(kTriggerType, {b.Constant(1.0f)}), b.Constant(left, right)});
}

// Builds the delay of `type`; EchoDelay gets feedback, damping and mix.
PatchBuilder::Ref DelayNode(PatchBuilder& b, uint32_t type, PatchBuilder::Ref in, PatchBuilder::Ref time,
                            uint16_t param, float feedback = 0.0f, float damping = 0.0f, float mix = 1.0f) {
  if (type == kEchoDelayType) {
    return b.Node(type, {in, time, b.Constant(feedback), b.Constant(damping), b.Constant(mix)}, {param});
  }
  return b.Node(type, {in, time}, {param});
}

// Every sample is zero except the listed taps.
void ExpectTaps(const std::vector<StereoPair>& out, const std::vector<Tap>& taps) {
  size_t next = 0;
  for (uint32_t n = 0; n < out.size(); ++n) {
    double left = 0.0, right = 0.0;
    if (next < taps.size() && taps[next].sample == n) {
      left = taps[next].left;
      right = taps[next].right;
      ++next;
    }
    ASSERT_EQ(L(out[n]), left) << "left lane at sample " << n;
    ASSERT_EQ(R(out[n]), right) << "right lane at sample " << n;
  }
  ASSERT_EQ(next, taps.size()) << "the run is shorter than the last tap";
}

TEST(DelayLines, ImpulseComesOutDcMinusOneSamplesLaterInEveryTimeMode) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t mode;
    float timeLeft, timeRight;
    std::vector<Tap> taps;
  };
  const float nan = std::nanf("");
  const std::vector<Case> cases = {
      {"samples, 10", kDelayType, 4, 10.0f, 10.0f, {{9, 1, 1}}},
      {"samples, 10, all-pass", kAllpassDelayType, 4, 10.0f, 10.0f, {{9, 1, 1}}},
      {"samples, 10, echo", kEchoDelayType, 4, 10.0f, 10.0f, {{9, 1, 1}}},
      {"mode 15 counts samples too", kDelayType, 15, 10.0f, 10.0f, {{9, 1, 1}}},
      {"samples, 10.5: split between 9 and 10", kDelayType, 4, 10.5f, 10.5f, {{9, 0.5, 0.5}, {10, 0.5, 0.5}}},
      {"lanes have their own taps", kDelayType, 4, 10.0f, 20.0f, {{9, 1, 0}, {19, 0, 1}}},
      {"lanes have their own taps, all-pass", kAllpassDelayType, 4, 10.0f, 20.0f, {{9, 1, 0}, {19, 0, 1}}},
      {"0 is the minimum, 3", kDelayType, 4, 0.0f, 0.0f, {{3, 1, 1}}},
      {"negative is the minimum", kDelayType, 4, -3.0f, -3.0f, {{3, 1, 1}}},
      {"2 is the minimum", kAllpassDelayType, 4, 2.0f, 2.0f, {{3, 1, 1}}},
      {"not a number is the minimum", kDelayType, 4, nan, nan, {{3, 1, 1}}},
      {"beats: 0.375 is half a beat, 11,025 samples at 120", kDelayType, 0, 0.375f, 0.375f, {{11024, 1, 1}}},
      {"x 1,640: 0.25 is 410", kDelayType, 1, 0.25f, 0.25f, {{409, 1, 1}}},
      {"x 5,644.796875: 0.5 is 2,822.3984375", kDelayType, 2, 0.5f, 0.5f,
       {{2821, 0.6015625, 0.6015625}, {2822, 0.3984375, 0.3984375}}},
      {"x 88,200: 0.5 is 44,100", kDelayType, 3, 0.5f, 0.5f, {{44099, 1, 1}}},
      {"x 88,200: 100 is the maximum", kDelayType, 3, 100.0f, 100.0f, {{176398, 1, 1}}},
      {"samples, 1,000,000 is the maximum", kAllpassDelayType, 4, 1e6f, 1e6f, {{176398, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    b.SetOutput(DelayNode(b, c.type, Impulse(b), b.Constant(c.timeLeft, c.timeRight), c.mode));
    uint32_t samples = c.taps.back().sample + 40;
    EngineHarness h(b.Build(), SilentSong(samples, 64, 120.0f));
    ExpectTaps(h.RunSamples(samples), c.taps);
  }
}

// A fractional delay in the all-pass kinds: d = 0.5 gives the coefficient 1/3, applied from
// the ninth sample on; an all-pass passes DC unchanged, so the response sums to 1.
TEST(DelayLines, AllpassInterpolatesAFractionalDelay) {
  PatchBuilder b;
  b.SetOutput(DelayNode(b, kAllpassDelayType, Impulse(b), b.Constant(10.5f), 4));
  EngineHarness h(b.Build(), SilentSong(256));
  auto out = h.RunSamples(256);
  double sum = 0.0;
  for (uint32_t n = 0; n < out.size(); ++n) {
    if (n < 9) {
      ASSERT_EQ(L(out[n]), 0.0) << "sample " << n;
    }
    sum += L(out[n]);
  }
  EXPECT_NEAR(L(out[9]), 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(EchoDelay, FeedbackDampingMixAndPingPong) {
  struct Case {
    const char* name;
    float impulseLeft, impulseRight;
    float feedback, damping, mix;
    uint16_t param;
    std::vector<Tap> taps;
  };
  const double c = kMaxFeedback;
  const std::vector<Case> cases = {
      {"repeats every 9 samples", 1, 0, 0.5f, 0, 1, 4, {{9, 1, 0}, {18, 0.5, 0}, {27, 0.25, 0}, {36, 0.125, 0}}},
      {"ping-pong: a left impulse repeats right, then left", 1, 0, 0.5f, 0, 1, 4 | kPingPong,
       {{9, 0, 1}, {18, 0.5, 0}, {27, 0, 0.25}, {36, 0.125, 0}}},
      {"ping-pong: a right impulse repeats left first", 0, 1, 0.5f, 0, 1, 4 | kPingPong,
       {{9, 1, 0}, {18, 0, 0.5}, {27, 0.25, 0}, {36, 0, 0.125}}},
      {"feedback 2 is clamped", 1, 1, 2.0f, 0, 1, 4, {{9, 1, 1}, {18, c, c}, {27, c * c, c * c}, {36, c * c * c, c * c * c}}},
      {"negative feedback is 0", 1, 1, -1.0f, 0, 1, 4, {{9, 1, 1}}},
      {"mix 0 is the dry signal", 1, 1, 0.5f, 0, 0, 4, {{0, 1, 1}}},
      {"mix 0.5 adds half of each", 1, 1, 0.0f, 0, 0.5f, 4, {{0, 0.5, 0.5}, {9, 0.5, 0.5}}},
      {"damping 1 writes nothing", 1, 1, 0.5f, 1, 1, 4, {}},
      {"damping above 1 is 1", 1, 1, 0.5f, 3, 1, 4, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PatchBuilder b;
    auto echo = DelayNode(b, kEchoDelayType, Impulse(b, k.impulseLeft, k.impulseRight), b.Constant(10.0f), k.param,
                          k.feedback, k.damping, k.mix);
    b.SetOutput(echo);
    // Up to the fourth repeat (the fifth would come at sample 45).
    EngineHarness h(b.Build(), SilentSong(64));
    auto out = h.RunSamples(40);
    ExpectTaps(out, k.taps);
  }
}

// Damping is a one-pole low-pass in the loop: each repeat is the low-passed sum of the input
// and the fed-back tap. With damping 0.5 and no feedback the impulse comes back spread over
// 0.5, 0.25, 0.125, ... from the ninth sample on.
TEST(EchoDelay, DampingLowPassesWhatIsWritten) {
  PatchBuilder b;
  b.SetOutput(DelayNode(b, kEchoDelayType, Impulse(b), b.Constant(10.0f), 4, 0.0f, 0.5f, 1.0f));
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(20);
  for (uint32_t n = 9; n < 20; ++n) EXPECT_EQ(L(out[n]), std::ldexp(1.0, -static_cast<int>(n - 8))) << n;
}

// The time follows a ramp (n + 1 at sample n) and so does the signal; the output shows which
// sample the tap read. Between control ticks the delay holds, so the output climbs by one per
// sample; at each control tick (every 16th sample) it takes the new time.
TEST(DelayLines, TimeChangesTakeEffectOnControlTicksOnly) {
  PatchBuilder b;
  auto ramp = b.Reserve();
  b.Define(ramp, kAddType, {b.Constant(1.0f), ramp});
  b.SetOutput(DelayNode(b, kDelayType, ramp, ramp, 4));
  EngineHarness h(b.Build(), SilentSong(128));
  auto out = h.RunSamples(128);
  for (uint32_t n = 0; n < out.size(); ++n) {
    // First block: the time is 1, clamped to 4 (3 samples). Later blocks: the time is 16k + 1
    // at sample 16k, so the tap reads the ramp's value 1 at sample 16k and climbs from there.
    double expected = n < 16 ? (n < 3 ? 0.0 : n - 2.0) : (n % 16) + 1.0;
    ASSERT_EQ(L(out[n]), expected) << "sample " << n;
  }
}

// A delay Node evaluated only between control ticks (as a Node reached now and then could be)
// keeps the ring length 0: its positions count past the ring. They count modulo the ring
// instead of leaving it, so the tap reads what was written one ring length of evaluations
// before; the first control tick then sets the requested delay from wherever the positions are.
TEST(DelayLines, PositionsPastTheRingBeforeTheFirstControlTickStayInside) {
  RenderNumerics numerics;
  const uint32_t savedClock = engine.sampleClock;
  Node signal{};
  signal.process = ProcessConstant;
  Node time{};
  time.process = ProcessConstant;
  time.out = Splat(10.0);
  const uint16_t param = 4;
  Node* node = static_cast<Node*>(AllocZeroed(engine, sizeof(Node)));
  node->process = ProcessDelay;
  AllocateDelayRing(engine, node);
  // The ring comes uncleared: old memory, here not-a-number bytes, must read as zeros until
  // it is written, and as what was written once the ring has been written all round.
  std::memset(node->buffer, 0xFF, kDelayRingBytes);
  node->inputs[0] = &signal;
  node->inputs[1] = &time;
  node->inputCount = 2;
  node->params = &param;

  const uint32_t evaluations = kDelayRingEntries + 1000;
  uint32_t clock = 1;
  for (uint32_t i = 0; i < evaluations; ++i) {
    clock += (clock & 15) == 0 ? 2 : 1;  // never a control tick
    engine.sampleClock = clock;
    signal.out = Splat(i + 1.0);
    node->process(engine, node);
    double expected = i < static_cast<uint32_t>(kDelayRingEntries) ? 0.0 : i + 1.0 - kDelayRingEntries;
    ASSERT_EQ(Lane0(node->out), expected) << "evaluation " << i;
  }
  // The first control tick: from now on the output is the input of 9 evaluations before.
  for (uint32_t i = evaluations; i < evaluations + 40; ++i) {
    engine.sampleClock = ++clock;
    signal.out = Splat(i + 1.0);
    node->process(engine, node);
    if ((clock & 15) == 1 || i >= evaluations + 16) {
      ASSERT_EQ(Lane1(node->out), i + 1.0 - 9.0) << "evaluation " << i;
    }
  }
  engine.sampleClock = savedClock;
  DeferFree(engine, node->buffer);
  DeferFree(engine, node);
  FlushReleaseList(engine);
}

}  // namespace
