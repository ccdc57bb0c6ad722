// Routing of notes by key range, and the ChannelStrip's wake-up and sleep.
#include <gtest/gtest.h>

#include "core/kernels.h"
#include "core/numerics.h"
#include "engine/render.h"
#include "sequencer/channel_strip.h"
#include "sequencer/routing.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

// Fixture for note routing. Channel 2 gets two Instruments with overlapping key ranges, and the
// engine runs on a 64-sample silent song; check=false keeps the harness from calling CheckPatch,
// though the song is still checked.
class Routing : public ::testing::Test {
 protected:
  // Channel 2 holds two Instruments: A for keys 40-70, B (later in the list) for 60-80.
  void SetUp() override {
    PatchBuilder b;
    auto voice = b.Voice(kNegateType, {b.Constant(0.0f)});
    auto zero = b.Constant(0.0f);
    a_ = b.Instrument(2, voice, zero, zero, zero, 40, 70);
    b.Instrument(2, voice, zero, zero, zero, 60, 80);
    patch_ = b.Build();
    harness_ = std::make_unique<EngineHarness>(patch_, SilentSong(64), std::vector<uint8_t>{}, /*check=*/false);
    // This gives 53, stepping one word past each of the two empty lists before channel 2. The
    // list's entries are then read at 54 for A and 55 for B, in the order the instruments were
    // added.
    uint32_t list2 = 51 + 1 + 1;  // lists of channels 0 and 1 are empty
    instrumentA_ = harness_->engine().nodeTable[harness_->engine().patchWords[list2 + 1]];
    instrumentB_ = harness_->engine().nodeTable[harness_->engine().patchWords[list2 + 2]];
  }
  // Finds channel c's strip node through ChannelStripWord and views its state as a
  // ChannelStripState.
  ChannelStripState& Strip(int c) { return StateOf<ChannelStripState>(harness_->engine().nodeTable[ChannelStripWord(c)]); }

  PatchData patch_;
  PatchBuilder::Ref a_;
  std::unique_ptr<EngineHarness> harness_;
  Node* instrumentA_ = nullptr;
  Node* instrumentB_ = nullptr;
};

// Each routed note-on adds exactly one entry to one instrument's note-on queue and leaves the
// other queue unchanged.
TEST_F(Routing, TheLaterInstrumentWinsOverlappingKeys) {
  struct Case {
    int key;
    Node** target;
  };
  // Key 45 lies only in A's range (40-70), and key 75 only in B's (60-80). Key 65 lies in both,
  // and B takes it because it comes later in the list.
  for (Case c : {Case{45, &instrumentA_}, Case{65, &instrumentB_}, Case{75, &instrumentB_}}) {
    uint32_t beforeA = InstrumentStateOf(instrumentA_).noteOnCount;
    uint32_t beforeB = InstrumentStateOf(instrumentB_).noteOnCount;
    RouteNote(harness_->engine(), 2, c.key, 99, true);
    Node* other = *c.target == instrumentA_ ? instrumentB_ : instrumentA_;
    EXPECT_EQ(InstrumentStateOf(*c.target).noteOnCount, (*c.target == instrumentA_ ? beforeA : beforeB) + 1) << c.key;
    EXPECT_EQ(InstrumentStateOf(other).noteOnCount, other == instrumentA_ ? beforeA : beforeB) << c.key;
  }
  // Three note-ons were routed and each matched an instrument, so noteSerial went from 0 to 3.
  EXPECT_EQ(harness_->engine().noteSerial, 3u);
}

// Key 20 lies outside both ranges, so no instrument receives the note.
TEST_F(Routing, AnUnmatchedNoteOnlyWakesTheStrip) {
  EXPECT_TRUE(AllBitsClear(Strip(2).awake));
  RouteNote(harness_->engine(), 2, 20, 100, true);
  // XOR with all ones is clear only when every bit of awake is set, so the wake-up sets the whole
  // mask.
  EXPECT_TRUE(AllBitsClear(Xor(Strip(2).awake, AllOnesMask())));
  EXPECT_EQ(L(Strip(2).level), 0.125);
  // No instrument matched, so no serial was handed out.
  EXPECT_EQ(harness_->engine().noteSerial, 0u);
  EXPECT_EQ(InstrumentStateOf(instrumentA_).noteOnCount + InstrumentStateOf(instrumentB_).noteOnCount, 0u);
  // Waking channel 2's strip leaves the strips of other channels asleep.
  EXPECT_TRUE(AllBitsClear(Strip(1).awake));
  RouteNote(harness_->engine(), 5, 60, 100, false);  // a channel with an empty list: only its strip wakes
  EXPECT_FALSE(AllBitsClear(Strip(5).awake));
}

// Key 50 is planted with serial 77 and released at velocity 0. The queued entry equals the bare
// key because the velocity field, key + velocity*256, is zero.
TEST_F(Routing, ANoteOffForAKeyNeverStruckStillClearsAndQueues) {
  VoiceTable& table = VoiceTableOf(instrumentA_);
  table.keySerial[50] = 77;
  RouteNote(harness_->engine(), 2, 50, 0, false);
  EXPECT_EQ(table.keySerial[50], 0u);
  EXPECT_EQ(InstrumentStateOf(instrumentA_).noteOffCount, 1u);
  EXPECT_EQ(NoteOffEntry(instrumentA_, 0), 50u);
}

// kQueueCapacity + 10 note-ons all go to A (key 45). The queue keeps the first kQueueCapacity and
// counts the last ten in droppedNoteEvents.
TEST_F(Routing, QueuesHoldTheirCapacityAndCountWhatTheyDrop) {
  for (uint32_t i = 0; i < kQueueCapacity + 10; ++i) RouteNote(harness_->engine(), 2, 45, i % 128, true);
  EXPECT_EQ(InstrumentStateOf(instrumentA_).noteOnCount, kQueueCapacity);
  EXPECT_EQ(harness_->engine().droppedNoteEvents, 10u);
  // Note i carries velocity i % 128, so entry 31 is 45 + 31*256. The last kept entry holds note
  // kQueueCapacity-1, which shows that the later notes, not the earlier ones, are the ones
  // dropped.
  EXPECT_EQ(NoteOnEntry(instrumentA_, 31), 45u + 31 * 256);
  EXPECT_EQ(NoteOnEntry(instrumentA_, 32), 45u + 32 * 256);
  EXPECT_EQ(NoteOnEntry(instrumentA_, kQueueCapacity - 1), 45u + ((kQueueCapacity - 1) % 128) * 256);
}

// After a wake-up with no sound the level decays by the smoothing pole each sample and the
// strip falls asleep on the 179,845th sample; asleep it evaluates nothing and holds its output.
TEST(ChannelStrip, SleepsAfter179845SilentSamplesAndThenEvaluatesNothing) {
  PatchBuilder b;
  // Reserve lets the counter be defined after it is created, so the Add can take itself as input
  // and grow by 1 on each evaluation.
  auto counter = b.Reserve();  // counts the samples in which the strip evaluates its input
  b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
  // Multiplying by 0 keeps the strip's input silent but still forces the counter to be evaluated.
  auto silent = b.Node(kMultiplyType, {counter, b.Constant(0.0f)});
  b.SetStrip(0, b.Node(kAddType, {b.ChannelList(0), silent}), b.Constant(1.0f));
  PatchData patch = b.Build();
  // One note-on on channel 0 at tick 0 (key 60, velocity 100) wakes strip 0. With 1 sample per
  // tick, each RunTicks tick is one sample.
  std::vector<SongTrack> tracks = {{1, 0, 0, {{0, 60, 100}}}};
  EngineHarness h(patch, BuildSong(120.0f, 200000, 1, tracks));
  Node* strip = h.NodeAt(ChannelStripWord(0));
  h.RunTicks(179844);
  EXPECT_FALSE(AllBitsClear(StateOf<ChannelStripState>(strip).awake));
  h.RunTicks(1);
  EXPECT_TRUE(AllBitsClear(StateOf<ChannelStripState>(strip).awake));
  // The strip's input 0 is the Add, whose input 1 is the Multiply, whose input 0 is the counter.
  Node* count = strip->inputs[0]->inputs[1]->inputs[0];
  EXPECT_EQ(L(count->out), 179845.0);
  // After 100 more samples the count has not moved, so the sleeping strip skipped its input.
  h.RunTicks(100);
  EXPECT_EQ(L(count->out), 179845.0);
}

}  // namespace
