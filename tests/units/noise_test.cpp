// ColoredNoise and RandomValue against an independent model of the noise generator: which
// draw each unit gets, how many draws it makes, and what it does with them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/numerics.h"
#include "tests/support/engine_harness.h"
#include "tests/units/noise_reference.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {


// ColoredNoise state layout: the three pink poles, then the walk.
constexpr int kWalk = 3;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool StateAllZero(const Node* node) {
  for (int i = 0; i <= kWalk; ++i) {
    if (AnyBitSet(node->state[i])) return false;
  }
  return true;
}

// Kellet's economy filter and the bounded walk, one lane at a time, in plain doubles.
struct ColourModel {
  double p0[2] = {0, 0}, p1[2] = {0, 0}, p2[2] = {0, 0}, b[2] = {0, 0};
  int retries = 0;
  int singleLaneRetries = 0;

  double Pink(int lane, double w) {
    p0[lane] = p0[lane] * 0.997650146484375 + w * 0.09904599189758301;
    p1[lane] = w * 0.29651640355587006 + 0.9629998207092285 * p1[lane];
    p2[lane] = p2[lane] * 0.570000171661377 + w * 1.0526914596557617;
    double pink = (((p1[lane] + p0[lane]) + p2[lane]) + w * 0.1847999095916748) * 0.22499990463256836;
    return pink < -1.0 ? -1.0 : (pink > 1.0 ? 1.0 : pink);
  }

  // One walk step from the draw w; a retry takes a whole new pair from `noise`.
  void Walk(StereoPair w, NoiseReference& noise) {
    double step[2] = {L(w) / 16.0, R(w) / 16.0};
    for (int lane = 0; lane < 2; ++lane) b[lane] += step[lane];
    for (;;) {
      bool out[2] = {std::fabs(b[0]) > 1.0, std::fabs(b[1]) > 1.0};
      if (!out[0] && !out[1]) return;
      ++retries;
      if (out[0] != out[1]) ++singleLaneRetries;
      StereoPair again = noise.Next();
      double next[2] = {L(again) / 16.0, R(again) / 16.0};
      for (int lane = 0; lane < 2; ++lane) {
        if (!out[lane]) continue;
        b[lane] = (b[lane] - step[lane]) + next[lane];
        step[lane] = next[lane];
      }
    }
  }
};

TEST(ColoredNoise, PlusZeroColourIsWhiteAndLeavesTheFiltersAlone) {
  struct Case {
    const char* name;
    float colourLeft, colourRight;
    bool filtersRun;
  };
  const Case cases[] = {
      {"+0.0 in both lanes", 0.0f, 0.0f, false},
      {"-0.0 in both lanes", -0.0f, -0.0f, true},
      {"+0.0 in one lane only", 0.0f, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    b.SetOutput(b.Node(kColoredNoiseType, {b.Constant(c.colourLeft, c.colourRight), b.Constant(0.5f)}));
    EngineHarness h(b.Build(), SilentSong(256));
    auto out = h.RunSamples(256);
    NoiseReference noise;
    for (size_t n = 0; n < out.size(); ++n) {
      StereoPair w = noise.Next();
      ASSERT_EQ(L(out[n]), 0.5 * L(w)) << "sample " << n;  // a colour of 0 is white in this lane
      if (c.colourRight == 0.0f) {
        ASSERT_EQ(R(out[n]), 0.5 * R(w)) << "sample " << n;
      }
    }
    EXPECT_EQ(!StateAllZero(FindNodeOfType(h.engine(), kColoredNoiseType)), c.filtersRun);
  }
}

// Colour 0.5 gives the pink signal and 1.0 the walk, each through the mix formula; the model
// computes them in the render's rounding, so the output must match to the bit (the pink sum's
// order included).
TEST(ColoredNoise, PinkAndBrownFollowKelletAndTheWalk) {
  for (float colour : {0.5f, 1.0f}) {
    SCOPED_TRACE(colour);
    PatchBuilder b;
    b.SetOutput(b.Node(kColoredNoiseType, {b.Constant(colour), b.Constant(1.0f)}));
    EngineHarness h(b.Build(), SilentSong(20000));
    auto out = h.RunSamples(20000);
    RenderNumerics numerics;
    NoiseReference noise;
    ColourModel model;
    const double t = static_cast<double>(colour) + static_cast<double>(colour);
    for (size_t n = 0; n < out.size(); ++n) {
      StereoPair w = noise.Next();
      double white[2] = {L(w), R(w)};
      double pink[2] = {model.Pink(0, white[0]), model.Pink(1, white[1])};
      model.Walk(w, noise);
      for (int lane = 0; lane < 2; ++lane) {
        double expected = 1.0 < t ? (model.b[lane] - pink[lane]) * (t - 1.0) + pink[lane]
                                  : (pink[lane] - white[lane]) * t + white[lane];
        double got = lane == 0 ? L(out[n]) : R(out[n]);
        ASSERT_EQ(got, expected) << "sample " << n << " lane " << lane;
        ASSERT_LE(std::fabs(got), 1.0) << "sample " << n << " lane " << lane;
      }
    }
    if (colour == 1.0f) {
      EXPECT_GT(model.retries, 0) << "the run never reached the bounds";
    }
  }
}

// A white probe evaluated after a brown walker shows how many draws the walker made in each
// sample: one, plus one per retry. The walker's gain is 0, which must not stop it drawing.
TEST(ColoredNoise, EveryWalkRetryTakesOneMoreDrawAndMovesOnlyTheLanesOutOfBounds) {
  PatchBuilder b;
  auto walker = b.Node(kColoredNoiseType, {b.Constant(1.0f), b.Constant(0.0f)});
  auto probe = b.Node(kColoredNoiseType, {b.Constant(0.0f), b.Constant(1.0f)});
  b.SetOutput(b.Node(kSumType, {probe, walker}));  // a Sum pulls its last input first
  EngineHarness h(b.Build(), SilentSong(40000));
  auto out = h.RunSamples(40000);
  NoiseReference noise;
  ColourModel model;
  // The walker's state after the run must match a model computed in the render's rounding.
  RenderNumerics numerics;
  for (size_t n = 0; n < out.size(); ++n) {
    StereoPair w = noise.Next();
    model.Walk(w, noise);
    StereoPair probeDraw = noise.Next();
    ASSERT_TRUE(SameBits(L(out[n]), L(probeDraw)) && SameBits(R(out[n]), R(probeDraw)))
        << "sample " << n << ": the walker made a different number of draws";
  }
  Node* walkerNode = FindNodeOfType(h.engine(), kColoredNoiseType);
  EXPECT_EQ(Lane0(walkerNode->state[kWalk]), model.b[0]);
  EXPECT_EQ(Lane1(walkerNode->state[kWalk]), model.b[1]);
  EXPECT_GT(model.singleLaneRetries, 0) << "no retry with one lane in bounds: the case is untested";
}

TEST(RandomValue, DrawsOnceAndHolds) {
  PatchBuilder b;
  b.SetOutput(b.Node(kRandomValueType, {b.Constant(0.5f, 0.0f)}));
  EngineHarness h(b.Build(), SilentSong(200));
  auto out = h.RunSamples(200);
  StereoPair first = NoiseReference().Next();
  for (size_t n = 0; n < out.size(); ++n) {
    ASSERT_EQ(L(out[n]), 0.5 * L(first)) << "sample " << n;
    ASSERT_EQ(R(out[n]), 0.0) << "sample " << n;  // a zero scale lane holds a signed zero
  }
  Node* node = FindNodeOfType(h.engine(), kRandomValueType);
  EXPECT_EQ(node->lastClock, 0u) << "RandomValue has no memo test";
}

// Two consumers pull the same RandomValue in one sample, then a white probe draws. The probe
// shows whether the second pull drew again: only when the first product was +0.0 in both lanes.
TEST(RandomValue, DrawsAgainOnlyWhileItsProductIsAllZeroBits) {
  struct Case {
    const char* name;
    float scale;
    int probeDraw;  // which draw of the generator the probe receives, from 1
  };
  const Case cases[] = {
      {"nonzero scale: the second pull finds the value", 0.5f, 2},
      // Draws 1 and 2 are positive in both lanes, so 0 x w is +0.0 twice; draw 3 is negative.
      {"zero scale: +0.0 products draw again", 0.0f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    auto value = b.Node(kRandomValueType, {b.Constant(c.scale)});
    auto probe = b.Node(kColoredNoiseType, {b.Constant(0.0f), b.Constant(1.0f)});
    auto zero = b.Constant(0.0f);
    b.SetOutput(b.Node(kSumType, {probe, b.Node(kMultiplyType, {value, zero}), b.Node(kMultiplyType, {value, zero})}));
    EngineHarness h(b.Build(), SilentSong(64));
    auto out = h.RunSamples(1);
    NoiseReference noise;
    StereoPair expected{};
    for (int i = 0; i < c.probeDraw; ++i) expected = noise.Next();
    EXPECT_EQ(L(out[0]), L(expected));
    EXPECT_EQ(R(out[0]), R(expected));
  }
}

}  // namespace
