// Evaluation plans make the same calls in the same order as the recursive pull: every piece
// renders to the same bits with plans as with every pull made recursively.
#include <gtest/gtest.h>

#include <vector>

#include "core/evaluation_plan.h"
#include "core/unit_type.h"
#include "core/graph.h"
#include "sequencer/channel_strip.h"
#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "sequencer/song.h"
#include "tools/common/random_patch.h"
#include "tools/patch/patch_text.h"

namespace {

std::vector<uint64_t> Bits(const std::vector<StereoPair>& samples) {
  std::vector<uint64_t> bits;
  for (StereoPair v : samples) {
    bits.push_back(::Bits(Lane0(v)));
    bits.push_back(::Bits(Lane1(v)));
  }
  return bits;
}

// A patch text of a test, assembled; an error fails the test and leaves the patch empty.
PatchData Assembled(const char* text) {
  PatchData patch;
  std::string error;
  EXPECT_TRUE(AssemblePatchText(text, "case.txt", false, patch, error)) << error;
  return patch;
}

std::vector<uint64_t> Render(const PatchData& patch, const std::vector<uint8_t>& song, uint32_t samples,
                             bool plans) {
  EngineHarness h(patch, song);
  if (!plans) DisablePlans(h.engine());
  return Bits(h.RunSamples(samples));
}

// A counter that adds 1 at every evaluation, pulled by a Negate, then by a TableRender whose
// private run evaluates it four more times under other clocks, then by a Multiply. The
// Multiply's pull finds the counter stamped with a private clock, so the counter is evaluated
// again in the same sample: a plan may not take that pull for a memo hit. The Negate, which
// the private run does not reach, is pulled again after it and stays a memo hit.
PatchData CounterBehindATableRender() {
  PatchBuilder b;
  PatchBuilder::Ref counter = b.Reserve();
  b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
  const uint32_t parameter = 4u << 12;  // four entries
  PatchBuilder::Ref table = b.Node(kTableRenderType, {counter},
                                   {static_cast<uint16_t>(parameter & 0xFFFF), static_cast<uint16_t>(parameter >> 16)},
                                   true);
  PatchBuilder::Ref first = b.Node(kNegateType, {counter});
  PatchBuilder::Ref firstAgain = b.Node(kMultiplyType, {first, b.Constant(1.0f)});
  PatchBuilder::Ref last = b.Node(kMultiplyType, {counter, b.Constant(1.0f)});
  // The Sum pulls its inputs last to first: the Negate, the TableRender, the Negate again
  // through a Multiply, the counter through a Multiply.
  b.SetOutput(b.Node(kSumType, {last, firstAgain, table, first}));
  return b.Build();
}

}  // namespace

TEST(EvaluationPlans, RandomPiecesRenderAsTheRecursivePullDoes) {
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    RandomPiece piece = MakeRandomPiece(seed);
    const uint32_t length = ReadSongHeader(piece.song.data()).length;
    EXPECT_EQ(Render(piece.patch, piece.song, length, true), Render(piece.patch, piece.song, length, false))
        << "seed " << seed;
  }
}

TEST(EvaluationPlans, APullAfterATableRendersPrivateRunEvaluatesAgain) {
  const PatchData patch = CounterBehindATableRender();
  const std::vector<uint8_t> song = SilentSong(64);
  const std::vector<uint64_t> planned = Render(patch, song, 64, true);
  EXPECT_EQ(planned, Render(patch, song, 64, false));
  // Sample 1: the Negate sees 1, the private run takes the counter to 5, the Negate keeps
  // -1, the last Multiply's pull takes the counter to 6; the TableRender's output stays 0.
  EXPECT_EQ(FromBits(planned[0]), 6.0 - 1.0 + 0.0 - 1.0);
}

// A Sum of four or more calls is called whole, and where no input's output can change once
// pulled it adds each input as it pulls it. Here one can: a VoiceParameter called again after
// the RandomValue has computed its scale, and an Oscillator, evaluated before the Sum, that a
// new voice's TableRender evaluates again when the Sum pulls the Instrument after it. Both
// Sums must still read after all their pulls, as the recursive pull does.
TEST(EvaluationPlans, ASumCalledWholeReadsAfterItsPullsWhereAnInputMayStillChange) {
  const char* const cases[] = {
      R"(
root = Multiply(mix, 1)
mix = Sum(strips)
voice {
  scale = Add(0.75, 0.5)
  vp = VoiceParameter(scale) field=velocity
  s = Sum(vp, RandomValue(scale), vp, ControllerInput(1) controller=7, ControllerInput(1) controller=7)
  out = VoiceOutput(signal: s, gain: 1, gate: 1)
}
channel 14 {
  inst = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
)",
      R"(
root = Multiply(Add(Add(osc, s), mix), 1)
mix = Sum(strips)
osc = Oscillator(rate: 3, phase: 0, shape: 0.5, amplitude: 1) waveform=saw bipolar
s = Sum(inst, osc, osc, osc)
voice {
  table = TableRender(osc) entries=2
  out = VoiceOutput(signal: table, gain: 1, gate: 1)
}
channel 14 {
  inst = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
)"};
  const std::vector<uint8_t> song =
      BuildSong(120.0f, 2048, 64, {SongTrack{1, 14, 0, {{2, 60, 100}}}, SongTrack{0, 14, 0, {{20, 60, 0}}}});
  for (const char* text : cases) {
    const PatchData patch = Assembled(text);
    ASSERT_FALSE(patch.words.empty());
    EXPECT_EQ(Render(patch, song, 2048, true), Render(patch, song, 2048, false)) << text;
  }
}

// The master mix of strips is called in the form that makes no call to a sleeping strip: the
// silent channels sleep from the start; channel 0, whose held note sounds far below the
// strip's threshold, falls asleep after some four seconds and keeps its last output, not 0;
// channel 1 wakes late. Every sample must match the recursive pull, which calls every strip.
TEST(EvaluationPlans, TheMixOfStripsSkipsOnlyWhatASleepingStripsCallWouldSkip) {
  const char* const text = R"(
root = Multiply(mix, 0.5)
mix = Sum(strips)
voice {
  saw = UnisonOscillator(modulation: 0, phase: 0, shape: 1, transpose: 0, fineTune: 0,
                         amplitude: 0.3) waveform=saw copies=3 voicePitch
  env = Envelope(trigger: 0, gate: 0, attack: 0.02, decay: 0.3, sustain: 0.4, release: 0.25,
                 level: VoiceParameter(1) field=velocity) voiceTrigger voiceGate exponential
  out = VoiceOutput(signal: saw, gain: env, gate: ActivityGate(env))
  quiet = VoiceOutput(signal: Multiply(saw, 0.000001), gain: 1, gate: VoiceParameter(1) field=gate)
}
channel 0 {
  inst0 = Instrument(voice: quiet, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
channel 1 {
  inst1 = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
)";
  const PatchData patch = Assembled(text);
  ASSERT_FALSE(patch.words.empty());
  const uint32_t ticks = 4000;
  const std::vector<uint8_t> song =
      BuildSong(120.0f, ticks * 64, 64,
                {SongTrack{1, 0, 0, {{2, 60, 100}}}, SongTrack{1, 1, 0, {{3800, 67, 100}}}});

  EngineHarness planned(patch, song);
  const Plan& plan = planned.engine().rootPlan;
  bool mixSkipsStrips = false;
  for (uint32_t i = 0; i < plan.length; ++i) mixSkipsStrips |= plan.steps[i].run == ProcessMixOfStrips;
  EXPECT_TRUE(mixSkipsStrips);
  const std::vector<uint64_t> bits = Bits(planned.RunSamples(ticks * 64));
  EXPECT_EQ(bits, Render(patch, song, ticks * 64, false));

  auto asleep = [&](int channel) {
    return AllBitsClear(StateOf<ChannelStripState>(planned.engine().nodeTable[ChannelStripWord(channel)]).awake);
  };
  EXPECT_TRUE(asleep(0));
  EXPECT_NE(Lane0(planned.engine().nodeTable[ChannelStripWord(0)]->out), 0.0);
  EXPECT_FALSE(asleep(1));
  EXPECT_TRUE(asleep(2));
}

// A segment's memo step waits for its compute only where the Node is pulled along one walk
// alone. `shared` is named once, but from a voice template: every voice pulls it, and the
// second voice must find it evaluated and skip its segment. Otherwise the RandomValues inside,
// scaled by 0, which draw again at every call until a draw comes out -0, would draw again and
// move the noise that the root's ColoredNoise reads.
TEST(EvaluationPlans, ASharedNodeThatEveryVoicePullsKeepsItsMemoStep) {
  const char* const text = R"(
root = Multiply(Add(mix, ColoredNoise(0, 0.5)), 1)
mix = Sum(strips)
shared = Add(Add(RandomValue(0), RandomValue(0)), Add(RandomValue(0), RandomValue(0)))
voice {
  out = VoiceOutput(signal: Multiply(shared, 0.5), gain: 1, gate: VoiceParameter(1) field=gate)
}
channel 0 {
  inst = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
)";
  const PatchData patch = Assembled(text);
  ASSERT_FALSE(patch.words.empty());
  const std::vector<uint8_t> song =
      BuildSong(120.0f, 64 * 64, 64, {SongTrack{1, 0, 0, {{2, 60, 100}, {2, 64, 100}, {2, 67, 100}}}});
  EXPECT_EQ(Render(patch, song, 64 * 64, true), Render(patch, song, 64 * 64, false));
}

// The root lies on a cycle that closes through a RandomValue's pull. Named once, from inside
// the cycle, it must keep its memo step: the RandomValue's pull has to find it stamped and
// take last sample's output, as the recursive pull does, instead of evaluating it again.
TEST(EvaluationPlans, ANodeOnACycleThroughACallKeepsItsMemoStep) {
  const char* const text = R"(
root = Multiply(Add(Add(mix, ColoredNoise(0, 0.5)), Add(RandomValue(root), 0.25)), 1)
mix = Sum(strips)
)";
  const PatchData patch = Assembled(text);
  ASSERT_FALSE(patch.words.empty());
  const std::vector<uint8_t> song = SilentSong(4096);
  EXPECT_EQ(Render(patch, song, 4096, true), Render(patch, song, 4096, false));
}

// A Node that only its one consumer pulls computes without a memo test, as does the root that
// nothing names; a Node named twice keeps one, so that its second pull in the sample finds it
// evaluated. Both OnePoles hold state, which one computing too many in a sample would move.
TEST(EvaluationPlans, OnlyANodeNamedOnceComputesWithoutAMemoTest) {
  const char* const text = R"(
root = Multiply(Add(Add(mix, Multiply(twice, 0.5)), Add(Multiply(twice, 0.25), once)), 1)
mix = Sum(strips)
twice = OnePole(ColoredNoise(0, 0.5), 0.5)
once = OnePole(ColoredNoise(0, 0.25), 0.25)
)";
  const PatchData patch = Assembled(text);
  ASSERT_FALSE(patch.words.empty());
  const std::vector<uint8_t> song = SilentSong(4096);
  {
    EngineHarness h(patch, song);
    const Plan& plan = h.engine().rootPlan;
    int memoTested = 0, untested = 0;
    for (uint32_t i = 0; i < plan.length; ++i) {
      const Node* node = plan.steps[i].node;
      if (node->type != kOnePoleType) continue;
      const bool namedTwice = Lane0(node->inputs[1]->out) == 0.5;
      EXPECT_EQ(plan.steps[i].skip, namedTwice ? 1u : 0u) << (namedTwice ? "twice" : "once");
      (plan.steps[i].skip != 0 ? memoTested : untested) += 1;
    }
    EXPECT_EQ(memoTested, 1);
    EXPECT_EQ(untested, 1);
    ASSERT_GT(plan.length, 0u);
    EXPECT_EQ(plan.steps[plan.length - 1].node, h.engine().nodeTable[kRootWord]);
    EXPECT_EQ(plan.steps[plan.length - 1].skip, 0u);
  }
  EXPECT_EQ(Render(patch, song, 4096, true), Render(patch, song, 4096, false));
}
