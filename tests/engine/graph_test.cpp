// Graph building and evaluation: shared and per-voice instantiation, the memo rule, cycles,
// control ticks and deferred release.
#include <gtest/gtest.h>

#include "core/graph.h"
#include "core/memory.h"
#include "core/node.h"
#include "tests/support/engine_harness.h"
#include "tests/support/test_engine.h"
#include "tools/common/patch_builder.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

// The word at which a builder placed a node (the node's `wordIndex` after init).
uint32_t WordOf(const PatchData& patch, uint32_t type, int nth = 0) {
  // Nodes are laid out in creation order; find the nth record of a type after the fixed block.
  uint32_t w = 51;
  for (int c = 0; c < 16; ++c) w += 1 + HeaderInputCount(patch.words[w]);
  int seen = 0;
  while (w < patch.firstMonoWord) {
    uint16_t h = patch.words[w];
    if (HeaderType(h) == type && seen++ == nth) return w;
    w += 1 + HeaderInputCount(h) + (HeaderType(h) == kInstrumentType ? 2 : 0);
  }
  return 0;
}

TEST(Graph, ConstantsTakeTheirFloatsInBothOrSeparateLanes) {
  PatchBuilder b;
  b.SetOutput(b.Node(kAddType, {b.Constant(0.25f), b.Constant(1.5f, -2.0f)}));
  PatchData patch = b.Build();
  EngineHarness h(patch, SilentSong(64));
  Node* mono = h.NodeAt(patch.firstMonoWord + 2);  // 1.0 (strip gain) is the first constant
  Node* stereo = h.NodeAt(patch.firstStereoWord);
  EXPECT_EQ(L(mono->out), 0.25);
  EXPECT_EQ(R(mono->out), 0.25);
  EXPECT_EQ(L(stereo->out), 1.5);
  EXPECT_EQ(R(stereo->out), -2.0);
  EXPECT_EQ(stereo->inputCount, 2);
}

TEST(Graph, ANodeWithTwoConsumersIsEvaluatedOncePerSample) {
  PatchBuilder b;
  // counter = counter + 1: it counts its own evaluations.
  auto counter = b.Reserve();
  b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
  b.SetOutput(b.Node(kSumType, {counter, counter, b.Node(kNegateType, {counter})}));
  PatchData patch = b.Build();
  EngineHarness h(patch, SilentSong(64, /*samplesPerTick=*/8));
  auto out = h.RunSamples(40);
  // Sum of counter + counter - counter = counter, which rises by exactly one per sample.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(L(out[i]), i + 1.0) << i;
  EXPECT_EQ(h.NodeAt(WordOf(patch, kAddType))->lastClock, 40u);
}

TEST(Graph, ACycleReenteredMidEvaluationSeesLastSamplesOutput) {
  PatchBuilder b;
  // s = Sum(in, s): the inner reference re-enters the Sum before it has written its output,
  // so it sees the previous sample's total, never a partial one.
  auto s = b.Reserve();
  b.Define(s, kSumType, {b.Constant(1.0f), s});
  b.SetOutput(s);
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(L(out[i]), i + 1.0);
}

TEST(Graph, ControlTicksFallOnTheFirstSampleAndEvery16th) {
  EngineHarness h(PatchBuilder().Build(), SilentSong(64, /*samplesPerTick=*/16));
  EXPECT_EQ(h.engine().sampleClock, 1u);
  EXPECT_TRUE(IsControlTick(h.engine()));
  h.RunSamples(16);
  EXPECT_EQ(h.engine().sampleClock, 17u);  // sample 16 (0-based) is evaluated with h.engine().sampleClock 17
  for (uint32_t clock : {1u, 17u, 33u}) {
    h.engine().sampleClock = clock;
    EXPECT_TRUE(IsControlTick(h.engine()));
  }
  for (uint32_t clock : {2u, 16u, 18u, 32u}) {
    h.engine().sampleClock = clock;
    EXPECT_FALSE(IsControlTick(h.engine()));
  }
}

// A voice template: VoiceOutput(shared-input x per-voice shared word, gain, gate), where the
// per-voice Multiply is reached twice within the template.
struct VoicePatch {
  PatchData patch;
  uint32_t templateWord, sharedOnlyFromVoices, twiceReached;
};

VoicePatch BuildVoicePatch() {
  PatchBuilder b;
  auto sharedOnlyFromVoices = b.Node(kNegateType, {b.Constant(0.5f)});  // never reached at start-up
  auto twice = b.Voice(kMultiplyType, {sharedOnlyFromVoices, b.Constant(2.0f)});
  auto root = b.Voice(kVoiceOutputType, {twice, twice, b.Constant(1.0f)});
  b.Instrument(0, root, b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f));
  VoicePatch v{b.Build(), 0, 0, 0};
  v.sharedOnlyFromVoices = WordOf(v.patch, kNegateType);
  v.twiceReached = WordOf(v.patch, kMultiplyType);
  v.templateWord = WordOf(v.patch, kVoiceOutputType);
  return v;
}

TEST(Graph, StartUpBuildsSharedNodesOnlyAndLeavesTheTemplateLinkEmpty) {
  VoicePatch v = BuildVoicePatch();
  EngineHarness h(v.patch, SilentSong(64), {}, /*check=*/false);
  Node* instrument = h.NodeAt(WordOf(v.patch, kInstrumentType));
  ASSERT_NE(instrument, nullptr);
  EXPECT_EQ(instrument->inputs[0], nullptr);
  EXPECT_NE(instrument->inputs[1], nullptr);
  EXPECT_NE(instrument->buffer, nullptr);  // the VoiceTable, allocated at creation
  EXPECT_EQ(h.NodeAt(v.templateWord), nullptr);
  EXPECT_EQ(h.NodeAt(v.sharedOnlyFromVoices), nullptr);
}

TEST(Graph, EachPerVoicePassBuildsOneNodePerWordAndSharesSharedNodes) {
  VoicePatch v = BuildVoicePatch();
  EngineHarness h(v.patch, SilentSong(64), {}, /*check=*/false);
  h.engine().voiceSerial += 1;
  Node* first = Instantiate(h.engine(), v.templateWord, InstantiateMode::kPerVoice);
  h.engine().voiceSerial += 1;
  Node* second = Instantiate(h.engine(), v.templateWord, InstantiateMode::kPerVoice);
  ASSERT_NE(first, second);
  // The twice-reached word is one Node within a voice, and a different one per voice.
  EXPECT_EQ(first->inputs[0], first->inputs[1]);
  EXPECT_NE(first->inputs[0], second->inputs[0]);
  EXPECT_EQ(first->shared, 0u);
  // The shared node first reached from a voice is built once and reused; constants are shared.
  Node* shared = first->inputs[0]->inputs[0];
  EXPECT_EQ(shared, second->inputs[0]->inputs[0]);
  EXPECT_EQ(shared->shared, 1u);
  EXPECT_EQ(shared, h.NodeAt(v.sharedOnlyFromVoices));
  EXPECT_EQ(first->inputs[2], h.NodeAt(v.patch.firstMonoWord));  // the constant 1.0 itself
  EXPECT_EQ(first->params, h.patch().words.data() + v.templateWord + 4);

  // Release: the per-voice Nodes are queued once each, buffers before their Node; shared
  // Nodes and constants stay untouched and evaluable.
  FlushReleaseList(h.engine());
  ReleaseSubgraph(h.engine(), first);
  EXPECT_EQ(ReleaseListCount(h.engine()), 2u);  // the twice-reached Multiply once, then the root
  EXPECT_EQ(first->shared, 1u);
  ReleaseSubgraph(h.engine(), first);  // a released Node is not released again
  EXPECT_EQ(ReleaseListCount(h.engine()), 2u);
  ReleaseSubgraph(h.engine(), nullptr);
  FlushReleaseList(h.engine());
  EXPECT_EQ(ReleaseListCount(h.engine()), 0u);
  EXPECT_EQ(shared->shared, 1u);
  ReleaseSubgraph(h.engine(), second);
  FlushReleaseList(h.engine());
}

TEST(Memory, BlocksAreZeroedAlignedAndTheReleaseListGrowsPastItsFirstSize) {
  auto engine = MakeTestEngine();
  for (size_t size : {size_t{1}, size_t{24}, sizeof(Node), size_t{2822400}}) {
    auto* block = static_cast<unsigned char*>(AllocZeroed(*engine, size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    bool zero = true;
    for (size_t i = 0; i < size; i += 997) zero = zero && block[i] == 0;
    EXPECT_TRUE(zero);
    DeferFree(*engine, block);
  }
  for (int i = 0; i < 70000; ++i) DeferFree(*engine, AllocZeroed(*engine, 16));
  EXPECT_EQ(ReleaseListCount(*engine), 70004u);
  FlushReleaseList(*engine);
  EXPECT_EQ(ReleaseListCount(*engine), 0u);
}

TEST(Graph, CrossfadeAndFriendsEvaluateInputsInOrder) {
  // in0 draws first: a Crossfade of two counters with a shared increment shows the order.
  PatchBuilder b;
  auto counter = b.Reserve();
  b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
  b.SetOutput(b.Node(kCrossfadeType, {counter, b.Constant(10.0f), b.Constant(0.5f)}));
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(3);
  EXPECT_EQ(L(out[0]), 5.5);  // (10 - 1) x 0.5 + 1
  EXPECT_EQ(L(out[2]), 6.5);
}

}  // namespace
