// The render driver: progress, completion, whole ticks, and the final float conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {

struct Recorder {
  const Engine* engine = nullptr;
  std::vector<std::pair<int, uint32_t>> sent;  // percentage and the sample it was sent before
  int completions = 0;
};

void RecordProgress(void* context, int percent) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->sent.emplace_back(percent, recorder->engine->sampleClock - 1);
}
void RecordCompletion(void* context) { static_cast<Recorder*>(context)->completions += 1; }

struct ProgressCase {
  uint32_t length, samplesPerTick;
  size_t firstPercentSample;  // the sample before which 1 is sent
  bool hundredSentByLoop;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, EveryPercentageOnceInOrderAndCompletionAfterTheLastTick) {
  const ProgressCase c = GetParam();
  PatchBuilder b;
  EngineHarness h(b.Build(), SilentSong(c.length, c.samplesPerTick));
  std::vector<float> frames(RenderBufferFrames(c.length) * 2, 7.0f);
  Recorder recorder;
  recorder.engine = &h.engine();
  std::atomic<uint32_t> published{0};
  RenderHost host;
  host.context = &recorder;
  host.progress = RecordProgress;
  host.complete = RecordCompletion;
  host.publishedFrames = &published;
  RenderSong(h.engine(), frames.data(), host);
  EXPECT_EQ(recorder.completions, 1);
  const uint64_t rendered = RenderedFrames(c.length, c.samplesPerTick);
  EXPECT_EQ(published.load(), rendered);
  if (rendered > 0) {
    EXPECT_EQ(frames[2 * rendered - 1], 0.0f);  // rendered frames hold the output
  }
  EXPECT_EQ(frames[2 * rendered], 7.0f);  // nothing past the last whole tick is touched
  if (c.length == 0) {
    EXPECT_TRUE(recorder.sent.empty());
    return;
  }
  ASSERT_FALSE(recorder.sent.empty());
  EXPECT_EQ(recorder.sent.front(), std::make_pair(1, static_cast<uint32_t>(c.firstPercentSample)));
  for (size_t i = 1; i < recorder.sent.size(); ++i) EXPECT_EQ(recorder.sent[i].first, recorder.sent[i - 1].first + 1);
  // A last tick that runs past the length reaches 100 at sample index `length` (and goes on
  // past 100 for the few samples after it; the bar shows 100).
  auto hundred = std::find_if(recorder.sent.begin(), recorder.sent.end(), [](auto s) { return s.first == 100; });
  EXPECT_EQ(hundred != recorder.sent.end(), c.hundredSentByLoop);
  if (c.hundredSentByLoop) {
    EXPECT_EQ(hundred->second, c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(Render, Progress,
                         ::testing::Values(ProgressCase{1000, 64, 10, true},     // 1,024 frames written
                                           ProgressCase{1024, 64, 11, false},    // exactly the length
                                           ProgressCase{250, 7, 3, true},
                                           ProgressCase{0, 64, 0, false}));

// The render rounds toward zero; only the conversion to float rounds to nearest, and a result
// too small for a normal float becomes a float denormal rather than zero.
TEST(Render, TheFloatConversionRoundsToNearestAndKeepsDenormals) {
  PatchBuilder b;
  // Lane 0: 1 + 3 x 2^-25 (0.75 of a float step above 1). Lane 1: 1e-20 x 1e-20 = 1e-40.
  auto threeQuartersOfAStep = b.Constant(3.0f * std::ldexp(1.0f, -25), 1e-20f);
  auto value = b.Node(kAddType, {b.Constant(1.0f, 0.0f), b.Node(kMultiplyType, {threeQuartersOfAStep, b.Constant(1.0f, 1e-20f)})});
  b.SetOutput(value);
  EngineHarness h(b.Build(), SilentSong(64));
  std::vector<float> frames(RenderBufferFrames(64) * 2);
  RenderSong(h.engine(), frames.data(), RenderHost{});
  EXPECT_EQ(frames[0], std::nextafter(1.0f, 2.0f));  // toward zero would give 1.0
  EXPECT_EQ(std::fpclassify(frames[1]), FP_SUBNORMAL);
  EXPECT_EQ(frames[1], static_cast<float>(1e-20 * static_cast<double>(1e-20f)));
}

TEST(Render, ArithmeticRoundsTowardZero) {
  PatchBuilder b;
  // 1 - 2^-60 rounds to 1 - 2^-53 toward zero, to 1 to nearest; x2^53 shows the difference.
  auto tiny = b.Constant(std::ldexp(1.0f, -60));
  auto diff = b.Node(kSubtractType, {b.Constant(1.0f), tiny});
  b.SetOutput(b.Node(kMultiplyType, {b.Node(kSubtractType, {b.Constant(1.0f), diff}), b.Constant(std::ldexp(1.0f, 53))}));
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(1);
  EXPECT_EQ(L(out[0]), 1.0);
}

}  // namespace
