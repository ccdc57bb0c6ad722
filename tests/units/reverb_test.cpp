// The Reverb: the first echo of each lane, the per-lane feed and width, the settings that
// silence or bypass it, the DC blocker, an unstable room, and what it reports as activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/engine_harness.h"
#include "tests/units/noise_reference.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {

constexpr double kAllpassGain = 0.6179995536804199;

struct Settings {
  PatchBuilder::Ref level, room, damping, mix, width;
};

PatchBuilder::Ref Impulse(PatchBuilder& b) { return b.Node(kTriggerType, {b.Constant(1.0f)}); }

PatchBuilder::Ref Reverb(PatchBuilder& b, PatchBuilder::Ref in, const Settings& s) {
  return b.Node(kReverbType, {in, s.level, s.room, s.damping, s.mix, s.width});
}

double MaxAbs(const std::vector<StereoPair>& out, size_t from, size_t to) {
  double m = 0.0;
  for (size_t n = from; n < to; ++n) m = std::max({m, std::fabs(L(out[n])), std::fabs(R(out[n]))});
  return m;
}

// The shortest comb lane is 1,116 entries on the right and 1,139 on the left. An impulse of 1
// in both lanes feeds 2 into every comb; the first comb to give it back sends it through the
// four all-passes, each passing -gain x its input on the first pass: 2 x gain^4.
TEST(Reverb, FirstEchoAtTheShortestCombOfEachLane) {
  PatchBuilder b;
  b.SetOutput(Reverb(b, Impulse(b), {b.Constant(1.0f), b.Constant(0.5f), b.Constant(0.0f), b.Constant(1.0f),
                                     b.Constant(1.0f)}));
  EngineHarness h(b.Build(), SilentSong(1200));
  auto out = h.RunSamples(1200);
  const double firstEcho = 2.0 * std::pow(kAllpassGain, 4);
  for (uint32_t n = 0; n < out.size(); ++n) {
    if (n < 1139) {
      ASSERT_EQ(L(out[n]), 0.0) << "left lane at sample " << n;
    }
    if (n < 1116) {
      ASSERT_EQ(R(out[n]), 0.0) << "right lane at sample " << n;
    }
  }
  EXPECT_NEAR(R(out[1116]), firstEcho, 1e-12);
  EXPECT_NEAR(L(out[1139]), firstEcho, 1e-12);
  EXPECT_NE(R(out[1117]), 0.0) << "the all-passes spread the echo into a tail";
}

// Each lane's feed uses that lane's own input level, and lane L of the width weights output
// lane L. A level of (1, 0) feeds the left lines only (the right lines stay silent), and a
// width of (1, 0) keeps the left output as it is while the right one becomes the lanes' mean,
// here exactly half the left output.
TEST(Reverb, FeedAndWidthArePerLane) {
  PatchBuilder b;
  b.SetOutput(Reverb(b, Impulse(b), {b.Constant(1.0f, 0.0f), b.Constant(0.5f), b.Constant(0.2f), b.Constant(1.0f),
                                     b.Constant(1.0f, 0.0f)}));
  EngineHarness h(b.Build(), SilentSong(6000));
  auto out = h.RunSamples(6000);
  for (uint32_t n = 1; n < out.size(); ++n) ASSERT_EQ(R(out[n]), 0.5 * L(out[n])) << "sample " << n;
  EXPECT_GT(MaxAbs(out, 1139, 6000), 0.01);
}

// Settings that bypass or silence the reverb, on a white-noise input (the same in both lanes).
TEST(Reverb, SettingsThatBypassOrSilenceIt) {
  struct Case {
    const char* name;
    float level, damping, mix, width;
    enum { kDry, kSilent, kMono } expect;
  };
  const Case cases[] = {
      {"mix 0 is exactly the dry input", 1.0f, 0.3f, 0.0f, 1.0f, Case::kDry},
      {"damping 1 keeps every comb at 0", 1.0f, 1.0f, 1.0f, 1.0f, Case::kSilent},
      {"damping above 1 is 1", 1.0f, 4.0f, 1.0f, 1.0f, Case::kSilent},
      {"input level 0 feeds nothing", 0.0f, 0.3f, 1.0f, 1.0f, Case::kSilent},
      {"a negative input level feeds nothing", -0.5f, 0.3f, 1.0f, 1.0f, Case::kSilent},
      {"width 0 gives both lanes the mean", 1.0f, 0.3f, 1.0f, 0.0f, Case::kMono},
      {"a negative width is 0", 1.0f, 0.3f, 1.0f, -2.0f, Case::kMono},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    auto noise = b.Node(kColoredNoiseType, {b.Constant(0.0f), b.Constant(0.5f)});
    auto mono = b.Node(kMonoSelectType, {noise}, {0, 0});
    b.SetOutput(Reverb(b, mono, {b.Constant(c.level), b.Constant(0.8f), b.Constant(c.damping), b.Constant(c.mix),
                                 b.Constant(c.width)}));
    EngineHarness h(b.Build(), SilentSong(4000));
    auto out = h.RunSamples(4000);
    NoiseReference reference;
    for (uint32_t n = 0; n < out.size(); ++n) {
      double dry = 0.5 * L(reference.Next());
      switch (c.expect) {
        case Case::kDry:
          ASSERT_EQ(L(out[n]), dry) << "sample " << n;
          ASSERT_EQ(R(out[n]), dry) << "sample " << n;
          break;
        case Case::kSilent:  // (0 - dry) x 1 + dry
          ASSERT_EQ(L(out[n]), 0.0) << "sample " << n;
          ASSERT_EQ(R(out[n]), 0.0) << "sample " << n;
          break;
        case Case::kMono:
          ASSERT_EQ(L(out[n]), R(out[n])) << "sample " << n;
          break;
      }
    }
    if (c.expect == Case::kMono) {
      EXPECT_GT(MaxAbs(out, 1116, 4000), 0.01) << "no wet signal: the case is untested";
    }
  }
}

// A constant input fills the combs to a steady level; the DC blocker takes that level out of
// the wet signal, which decays toward zero.
TEST(Reverb, DcBlockerRemovesAConstantInput) {
  PatchBuilder b;
  b.SetOutput(Reverb(b, b.Constant(0.25f), {b.Constant(1.0f), b.Constant(0.0f), b.Constant(0.5f), b.Constant(1.0f),
                                            b.Constant(1.0f)}));
  EngineHarness h(b.Build(), SilentSong(150000));
  auto out = h.RunSamples(150000);
  double early = MaxAbs(out, 1000, 10000);
  double late = MaxAbs(out, 140000, 150000);
  EXPECT_GT(early, 0.1);
  EXPECT_LT(late, 1e-6);
}

// Room 1.1 sets the comb feedback to 1.0125: the tail grows instead of decaying.
TEST(Reverb, RoomAboveTheLimitGrows) {
  struct Case {
    float room;
    bool grows;
  };
  for (const Case& c : {Case{1.1f, true}, Case{1.0f, false}}) {
    SCOPED_TRACE(c.room);
    PatchBuilder b;
    b.SetOutput(Reverb(b, Impulse(b), {b.Constant(1.0f), b.Constant(c.room), b.Constant(0.0f), b.Constant(1.0f),
                                       b.Constant(1.0f)}));
    EngineHarness h(b.Build(), SilentSong(200000));
    auto out = h.RunSamples(200000);
    double early = MaxAbs(out, 10000, 20000);
    double late = MaxAbs(out, 190000, 200000);
    if (c.grows) {
      EXPECT_GT(late, 2.0 * early);
    } else {
      EXPECT_LT(late, early);
    }
  }
}

// The DC blocker's output is the Node's activity: an ActivityGate on the Reverb turns on in
// each lane when that lane's first echo comes out, not before.
TEST(Reverb, ReportsActivityFromItsFilteredOutput) {
  PatchBuilder b;
  auto reverb = Reverb(b, Impulse(b), {b.Constant(1.0f), b.Constant(0.5f), b.Constant(0.0f), b.Constant(0.0f),
                                       b.Constant(1.0f)});
  b.SetOutput(b.Node(kActivityGateType, {reverb}));
  EngineHarness h(b.Build(), SilentSong(1200));
  auto out = h.RunSamples(1200);
  for (uint32_t n : {0u, 1115u}) {
    EXPECT_EQ(L(out[n]), 0.0) << n;
    EXPECT_EQ(R(out[n]), 0.0) << n;
  }
  EXPECT_EQ(L(out[1116]), 0.0);
  EXPECT_EQ(R(out[1116]), 1.0);
  EXPECT_EQ(L(out[1139]), 1.0);
  EXPECT_EQ(R(out[1139]), 1.0);
}

}  // namespace
