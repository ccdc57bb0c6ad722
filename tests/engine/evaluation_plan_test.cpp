// Evaluation plans make the same calls in the same order as the recursive pull: every piece
// renders to the same bits with plans as with every pull made recursively.
#include <gtest/gtest.h>

#include <vector>

#include "core/evaluation_plan.h"
#include "core/unit_type.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "sequencer/song.h"
#include "tools/common/random_patch.h"

namespace {

std::vector<uint64_t> Bits(const std::vector<StereoPair>& samples) {
  std::vector<uint64_t> bits;
  for (StereoPair v : samples) {
    bits.push_back(::Bits(Lane0(v)));
    bits.push_back(::Bits(Lane1(v)));
  }
  return bits;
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
