// The shapers against their curves and the dynamics units against the meaning of their
// inputs: a time input covers 99 % of a step in t x 5644.796875 samples (ten times that for a
// release), levels are 6 units per doubling with 0.75 as unity.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {

using Ref = PatchBuilder::Ref;


constexpr double kDriveLimit = 0.997650146484375;
constexpr double kSamplesPerTimeUnit = 5644.796875;
// The time floors as stored (both are floats widened to double).
constexpr float kFollowerTimeFloor = 0.0010000001639127731f;
constexpr float kCompressorTimeFloor = 1.0000003385357559e-05f;

std::vector<StereoPair> Render(uint32_t samples, const std::function<Ref(PatchBuilder&)>& build) {
  PatchBuilder b;
  b.SetOutput(build(b));
  EngineHarness h(b.Build(), SilentSong(samples));
  return h.RunSamples(samples);
}

double Lane(StereoPair v, int lane) { return lane == 0 ? Lane0(v) : Lane1(v); }

// Exp2 is within about 2e-5 of 2^x for a negative fraction; the expectations here use exp2.
constexpr double kExp2Tolerance = 1e-4;

// The fraction of a step still to go after n samples of a follower set for N samples.
double Remaining(double n, double samples) { return std::pow(0.01, n / samples); }

TEST(Saturator, CurvePoints) {
  struct Case {
    float drive;
    float x[2];  // one curve point per lane
  };
  const Case cases[] = {
      {0.5f, {0.25f, -0.75f}},  {0.9f, {0.1f, -0.02f}}, {-0.9f, {0.5f, -0.3f}},
      {0.3f, {1.0f, -1.0f}},    {0.8f, {1.5f, -3.0f}},  {-0.6f, {2.0f, -1.25f}},
      {1.0f, {0.1f, -0.5f}},    {4.0f, {0.1f, -0.5f}},  {-7.0f, {0.1f, -0.5f}},
  };
  for (const Case& c : cases) {
    auto out = Render(20, [&](PatchBuilder& b) {
      return b.Node(kSaturatorType, {b.Constant(c.x[0], c.x[1]), b.Constant(c.drive)});
    });
    const double d = std::clamp(double(c.drive), -kDriveLimit, kDriveLimit);
    const double k = 2 * d / (1 - d);
    for (int lane = 0; lane < 2; ++lane) {
      const double x = c.x[lane];
      // (1 + k) x / (1 + k |x|) inside [-1, 1]; the input itself beyond it.
      const double expected = std::fabs(x) <= 1 ? (1 + k) * x / (1 + k * std::fabs(x)) : x;
      EXPECT_NEAR(Lane(out.back(), lane), expected, 1e-12 * std::fabs(expected))
          << "drive " << c.drive << ", x " << x;
    }
  }
}

TEST(Saturator, NoDriveIsExactlyLinear) {
  auto out = Render(20, [](PatchBuilder& b) {
    return b.Node(kSaturatorType, {b.Constant(0.3f, -0.9f), b.Constant(0.0f)});
  });
  EXPECT_EQ(L(out.back()), double(0.3f));
  EXPECT_EQ(R(out.back()), double(-0.9f));
}

TEST(EqualPowerPan, Positions) {
  struct Case {
    float position[2];
    double left, right;  // gains
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, std::sqrt(0.5), std::sqrt(0.5)},
      {{0.0f, 0.0f}, 1.0, 0.0},
      {{1.0f, 1.0f}, 0.0, 1.0},
      {{-0.3f, -0.3f}, 1.0, 0.0},
      {{1.7f, 1.7f}, 0.0, 1.0},
      // Lanes that differ cross: the left gain from lane 1, the right gain from lane 0.
      {{0.2f, 0.9f}, std::sqrt(1 - double(0.9f)), std::sqrt(double(0.2f))},
      {{0.9f, 0.2f}, std::sqrt(1 - double(0.2f)), std::sqrt(double(0.9f))},
  };
  for (const Case& c : cases) {
    auto out = Render(20, [&](PatchBuilder& b) {
      return b.Node(kEqualPowerPanType, {b.Constant(2.0f, -3.0f), b.Constant(c.position[0], c.position[1])});
    });
    EXPECT_DOUBLE_EQ(L(out.back()), 2 * c.left) << c.position[0] << ", " << c.position[1];
    EXPECT_DOUBLE_EQ(R(out.back()), -3 * c.right) << c.position[0] << ", " << c.position[1];
  }
}

// A constant input is approached from below at the attack rate.
TEST(EnvelopeFollower, AttackCoversNinetyNinePercentInItsTime) {
  struct Case {
    float attack;
    float level;  // the input; the follower tracks its magnitude
  };
  const Case cases[] = {{0.01f, 1.0f}, {0.05f, -0.5f}, {0.2f, 0.25f}};
  for (const Case& c : cases) {
    const double samples = double(c.attack) * kSamplesPerTimeUnit;
    const uint32_t length = static_cast<uint32_t>(3 * samples);
    auto out = Render(length, [&](PatchBuilder& b) {
      return b.Node(kEnvelopeFollowerType, {b.Constant(c.level), b.Constant(c.attack), b.Constant(1.0f)});
    });
    const double target = std::fabs(c.level);
    for (uint32_t n = 0; n < length; n += 7) {
      // Sample n is the (n + 1)-th step towards the target.
      double expected = target * (1 - Remaining(n + 1, samples));
      ASSERT_NEAR(L(out[n]), expected, kExp2Tolerance * target) << "attack " << c.attack << ", sample " << n;
    }
  }
}

// A single 1.0 at the first sample, then silence: the output jumps by the attack's first
// step and then falls at the release rate.
TEST(EnvelopeFollower, ReleaseFallsAtItsRate) {
  for (float release : {0.005f, 0.02f}) {
    const double samples = double(release) * kSamplesPerTimeUnit * 10;
    const uint32_t length = static_cast<uint32_t>(2 * samples);
    auto out = Render(length, [&](PatchBuilder& b) {
      return b.Node(kEnvelopeFollowerType, {b.Node(kTriggerType, {b.Constant(1.0f)}), b.Constant(0.0f), b.Constant(release)});
    });
    const double peak = 1 - Remaining(1, double(kFollowerTimeFloor) * kSamplesPerTimeUnit);
    EXPECT_NEAR(L(out[0]), peak, kExp2Tolerance * peak);
    for (uint32_t n = 1; n < length; n += 5) {
      ASSERT_NEAR(L(out[n]), peak * Remaining(n, samples), kExp2Tolerance * peak) << "release " << release << ", sample " << n;
    }
  }
}

// Times of 0 or below behave as the floor, about 5.6 samples for an attack.
TEST(EnvelopeFollower, TimesBelowTheFloorUseTheFloor) {
  auto run = [](float time) {
    return Render(64, [&](PatchBuilder& b) {
      Ref pulse = b.Node(kTriggerType, {b.Constant(1.0f)});
      return b.Node(kEnvelopeFollowerType, {pulse, b.Constant(time), b.Constant(time)});
    });
  };
  auto atFloor = run(kFollowerTimeFloor);
  for (float time : {0.0f, -1.0f}) {
    auto out = run(time);
    for (size_t n = 0; n < out.size(); ++n) ASSERT_EQ(L(out[n]), L(atFloor[n])) << time << ", sample " << n;
  }
}

// With times at their floor the detector settles on the detector signal's level within a few
// samples; the gain then follows the level formula: T + S (l - T) on the active side,
// exactly 1 on the other.
TEST(Compressor, GainAboveAndBelowTheThreshold) {
  struct Case {
    const char* what;
    float signal[2];
    float detector[2];
    float threshold;  // level (t - 0.75) x 128
    float slope;      // S = 2^(6 s)
  };
  const Case cases[] = {
      {"below, compressing", {0.5f, 0.5f}, {0.5f, 0.5f}, 0.75f, -0.5f},
      {"above, compressing", {0.5f, -0.5f}, {0.5f, -0.5f}, 0.5625f, -0.5f},
      {"above, expanding", {0.5f, 0.5f}, {0.5f, 0.5f}, 0.5625f, 0.5f},
      {"below, expanding", {0.125f, 0.125f}, {0.125f, 0.125f}, 0.65625f, 0.25f},
      {"lanes apart", {0.5f, 0.01f}, {0.5f, 0.01f}, 0.5625f, -0.5f},
      {"side chain", {0.25f, 0.25f}, {2.0f, 0.0f}, 0.75f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = Render(100, [&](PatchBuilder& b) {
      Ref floor = b.Constant(kCompressorTimeFloor);
      return b.Node(kCompressorType, {b.Constant(c.signal[0], c.signal[1]), b.Constant(c.detector[0], c.detector[1]),
                                  b.Constant(c.threshold), b.Constant(c.slope), floor, floor});
    });
    const double threshold = (double(c.threshold) - 0.75) * 128;
    const double slope = std::exp2(6 * double(c.slope));
    for (int lane = 0; lane < 2; ++lane) {
      const double level = 6 * std::log2(std::fabs(double(c.detector[lane])) + double(kCompressorTimeFloor));
      const bool active = (level > threshold) == (slope <= 1);
      const double in = c.signal[lane];
      if (!active) {
        EXPECT_EQ(Lane(out.back(), lane), in) << "lane " << lane;
        continue;
      }
      const double gain = std::exp2((threshold + slope * (level - threshold) - level) / 6);
      EXPECT_NEAR(Lane(out.back(), lane), in * gain, kExp2Tolerance * std::fabs(in * gain)) << "lane " << lane;
      EXPECT_LT(gain, 1.0);
    }
  }
}

// The detector starts at level 0 (amplitude 1): a quiet signal is first treated as loud and
// released from there at the release rate.
TEST(Compressor, DetectorStartsLoudAndReleases) {
  const float release = 0.02f;
  const double samples = double(release) * kSamplesPerTimeUnit * 10;
  const uint32_t length = static_cast<uint32_t>(samples);
  auto out = Render(length, [&](PatchBuilder& b) {
    Ref quiet = b.Constant(0.01f);
    return b.Node(kCompressorType, {quiet, quiet, b.Constant(0.65625f), b.Constant(-0.5f), b.Constant(0.0f),
                                b.Constant(release)});
  });
  const double level = 6 * std::log2(double(0.01f) + double(kCompressorTimeFloor));
  const double threshold = -12, slope = 0.125;
  for (uint32_t n = 0; n < length; n += 11) {
    const double detector = level + (0 - level) * Remaining(n + 1, samples);
    const double gain = detector > threshold ? std::exp2((slope - 1) * (detector - threshold) / 6) : 1.0;
    ASSERT_NEAR(L(out[n]), double(0.01f) * gain, kExp2Tolerance * double(0.01f) * gain) << "sample " << n;
  }
  EXPECT_LT(L(out[0]), 0.5 * double(0.01f)) << "the first samples are attenuated";
}

}  // namespace
