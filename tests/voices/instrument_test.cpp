#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/kernels.h"
#include "core/memory.h"
#include "core/numerics.h"
#include "sequencer/routing.h"
#include "tests/support/engine_harness.h"
#include "tests/voices/voice_rig.h"

using namespace voice_rig;

namespace {

struct SlotScenario {
  const char* name;
  Hold hold;
  std::vector<SongTrack> tracks;
  // After tick t has run: the active voices, "slot:key#serial" in voiceOrder.
  std::vector<std::pair<uint32_t, const char*>> after;
};

// Polyphony 8 throughout: slots 7 down to 0.
const std::vector<SlotScenario> kSlotScenarios = {
    {"slots are taken from the top and a freed slot is refilled from the end of the order",
     Hold::kGate,
     {Ons({{0, 60}, {1, 61}, {2, 62}, {4, 63}}), Offs({{3, 60}})},
     {{0, "7:60#0"}, {2, "7:60#0 6:61#1 5:62#2"}, {3, "5:62#2 6:61#1"}, {4, "5:62#2 6:61#1 7:63#3"}}},
    {"all slots held: the oldest held voice is stolen in place",
     Hold::kGate,
     {Ons({{0, 60}, {1, 61}, {2, 62}, {3, 63}, {4, 64}, {5, 65}, {6, 66}, {7, 67}, {8, 70}, {9, 71}})},
     {{7, "7:60#0 6:61#1 5:62#2 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"},
      {8, "7:70#8 6:61#1 5:62#2 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"},
      {9, "7:70#8 6:71#9 5:62#2 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"}}},
    {"the oldest released voice is stolen even when an older voice is held",
     Hold::kRing,
     {Ons({{0, 60}, {1, 61}, {2, 62}, {3, 63}, {4, 64}, {5, 65}, {6, 66}, {7, 67}, {10, 70}, {11, 71}}),
      Offs({{8, 62}, {9, 61}})},
     {{9, "7:60#0 6:-1#1 5:-1#2 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"},
      {10, "7:60#0 6:70#8 5:-1#2 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"},
      {11, "7:60#0 6:70#8 5:71#9 4:63#3 3:64#4 2:65#5 1:66#6 0:67#7"}}},
    {"the same key twice: each note-off releases the voice nearest the end of the order",
     Hold::kRing,
     {Ons({{0, 60}, {1, 60}}), Offs({{2, 60}, {3, 60}})},
     {{1, "7:60#0 6:60#1"}, {2, "7:60#0 6:-1#1"}, {3, "7:-1#0 6:-1#1"}}},
    {"note-on then note-off of one key before one control tick: the voice stays held",
     Hold::kGate,
     {Ons({{0, 60}}), Offs({{0, 60}, {3, 60}})},
     {{0, "7:60#0"}, {2, "7:60#0"}, {3, ""}}},
    {"note-ons queued together are taken newest first",
     Hold::kGate,
     {Ons({{0, 60}, {0, 61}, {0, 62}})},
     {{0, "7:62#0 6:61#1 5:60#2"}}},
    {"a note-off whose key has no voice changes nothing",
     Hold::kGate,
     {Ons({{0, 60}}), Offs({{1, 61}})},
     {{1, "7:60#0"}}},
};

TEST(Instrument, SlotChoiceStealingAndQueueOrder) {
  for (const SlotScenario& s : kSlotScenarios) {
    SCOPED_TRACE(s.name);
    Rig rig;
    rig.hold = s.hold;
    EngineHarness h(Build(rig), Song(s.tracks, 16));
    uint32_t ran = 0;
    for (auto [tick, expected] : s.after) {
      h.RunTicks(tick + 1 - ran);
      ran = tick + 1;
      EXPECT_EQ(Describe(VoiceTableOf(FirstInstrument(h.engine()))), expected) << "after tick " << tick;
    }
  }
}

// A stolen voice restarts: its trigger is up again in the sample it is taken over, and the
// output of its old Nodes stops there.
TEST(Instrument, TriggerIsUpForExactlyTheFirstSampleOfEveryNewOrStolenVoice) {
  Rig rig;
  rig.signal = {{kVoiceTriggerType, 1.0f}};
  std::vector<Note> notes;
  for (uint8_t k = 0; k < 10; ++k) notes.push_back({k, static_cast<uint8_t>(60 + k)});
  EngineHarness h(Build(rig), Song({Ons(notes)}, 12));
  auto out = h.RunTicks(12);
  for (size_t n = 0; n < out.size(); ++n) {
    double expected = n % 16 == 0 && n / 16 < 10 ? 1.0 : 0.0;
    ASSERT_EQ(L(out[n]), expected) << "sample " << n;
  }
  EXPECT_EQ(h.engine().voiceSerial, 10u);
}

struct FirstSampleCase {
  uint32_t samplesPerTick;
  uint32_t tick;
  uint32_t firstSample;  // the control tick at or after the note's tick
};

TEST(Instrument, VoiceStartsOnTheControlTickThatTakesUpItsNote) {
  const FirstSampleCase cases[] = {{64, 1, 64}, {16, 3, 48}, {8, 1, 16}, {8, 2, 16}, {24, 1, 32}, {24, 2, 48}};
  for (const FirstSampleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samplesPerTick << " samples per tick, note in tick " << c.tick);
    Rig rig;
    rig.signal = {{kGateType, 1.0f}, {kVoiceTriggerType, 10.0f}};
    EngineHarness h(Build(rig), Song({Ons({{c.tick, 60}})}, 8, c.samplesPerTick));
    auto out = h.RunSamples(c.firstSample + 2);
    for (uint32_t n = 0; n < c.firstSample; ++n) ASSERT_EQ(L(out[n]), 0.0) << "sample " << n;
    EXPECT_EQ(L(out[c.firstSample]), 11.0);  // gate and trigger in the first sample
    EXPECT_EQ(L(out[c.firstSample + 1]), 1.0);
  }
}

TEST(Instrument, ActivityFollowsHeldKeysNotSoundingVoices) {
  {
    SCOPED_TRACE("a voice freed while its key is held");
    Rig rig;
    rig.hold = Hold::kTrigger;
    EngineHarness h(Build(rig), Song({Ons({{0, 60}}), Offs({{4, 60}})}, 6));
    auto out = h.RunTicks(1);
    Node* instrument = FirstInstrument(h.engine());
    VoiceTable& table = VoiceTableOf(instrument);
    // Freed in its second sample; its output still counts in that sample.
    EXPECT_EQ(L(out[0]), 60.0);
    EXPECT_EQ(L(out[1]), 60.0);
    EXPECT_EQ(L(out[2]), 0.0);
    EXPECT_EQ(table.voiceCount, 0u);
    EXPECT_EQ(table.heldKeyCount, 1);
    EXPECT_EQ(L(instrument->activity), 1.0);
    EXPECT_EQ(R(instrument->activity), 1.0);
    h.RunTicks(5);  // the note-off finds no voice
    EXPECT_EQ(table.voiceCount, 0u);
    EXPECT_EQ(table.heldKeyCount, 0);
    EXPECT_EQ(L(instrument->activity), 0.0);
    EXPECT_EQ(h.engine().voiceSerial, 1u);
  }
  {
    SCOPED_TRACE("every key released while the voices ring on");
    Rig rig;
    rig.hold = Hold::kRing;
    EngineHarness h(Build(rig), Song({Ons({{0, 60}, {0, 64}}), Offs({{2, 60}, {2, 64}})}, 100));
    h.RunTicks(2);
    Node* instrument = FirstInstrument(h.engine());
    EXPECT_EQ(L(instrument->activity), 1.0);
    EXPECT_EQ(VoiceTableOf(instrument).heldKeyCount, 2);
    EXPECT_EQ(VoiceTableOf(instrument).lowestHeldKey, 60);
    EXPECT_EQ(VoiceTableOf(instrument).highestHeldKey, 64);
    h.RunTicks(1);
    EXPECT_EQ(Describe(VoiceTableOf(instrument)), "7:-1#0 6:-1#1");
    EXPECT_EQ(L(instrument->activity), 0.0);
    EXPECT_EQ(R(instrument->activity), 0.0);
    h.RunTicks(90);  // the tails have flushed to zero
    EXPECT_EQ(VoiceTableOf(instrument).voiceCount, 0u);
  }
}

TEST(Instrument, PitchOffsetOfTwelveSemitonesRaisesEveryVoiceByAnOctave) {
  PatchBuilder b;
  Rig rig;
  rig.signal = {{kBentFrequencyType, 1.0f}};
  rig.pitchOffset = b.Constant(12.0f / 128.0f);
  AddInstrument(b, rig);
  EngineHarness h(b.Build(), Song({Ons({{0, 60}, {0, 67}})}, 2));
  auto out = h.RunTicks(1);
  Node* instrument = FirstInstrument(h.engine());
  StereoPair bend = InstrumentStateOf(instrument).bendFactor;
  RenderNumerics numerics;
  EXPECT_EQ(L(bend), L(Exp2(Mul(Splat(12.0), C(kOneTwelfth)))));
  EXPECT_LT(L(bend), 2.0);
  EXPECT_GT(L(bend), 1.9999);  // Exp2 is good to about 5e-6 near 1
  const VoiceTable& table = VoiceTableOf(instrument);
  const VoiceRecord& v60 = table.voices[6];
  ASSERT_EQ(v60.key, 60);
  EXPECT_EQ(L(v60.bentPitch), 72.0 / 128.0);
  EXPECT_EQ(L(v60.bentFrequency), L(Mul(v60.frequency, bend)));
  // Both voices sound, each an octave up: the sum of notes 72 and 79, to Exp2's precision.
  double expected = 440.0 * (std::exp2(3.0 / 12.0) + std::exp2(10.0 / 12.0)) / 44100.0;
  EXPECT_NEAR(L(out[0]), expected, 1e-5 * expected);
  EXPECT_EQ(L(out[0]), R(out[0]));
}

// The pitch offset input is read afresh for every voice: a voice evaluated earlier in the loop
// may have changed it (here it is a shared VoiceParameter that each voice pulls).
TEST(Instrument, BentPitchReadsThePitchOffsetAsItStandsForEachVoice) {
  PatchBuilder b;
  PatchBuilder::Ref sharedVelocity = b.Node(kVelocityType, {b.Constant(1.0f)});
  PatchBuilder::Ref one = b.Constant(1.0f);
  PatchBuilder::Ref root = b.Voice(kVoiceOutputType, {b.Node(kSumType, {b.Voice(kBentPitchType, {b.Constant(128.0f)}), sharedVelocity}, {}, false),
                                                   one, b.Voice(kGateType, {one})});
  b.Instrument(0, root, sharedVelocity, b.Constant(0.0f), b.Constant(0.0f), 0, 127, 3);
  std::vector<SongTrack> tracks = {Ons({{0, 60}}, 32), Ons({{0, 70}}, 64)};
  EngineHarness h(b.Build(), Song(tracks, 2));
  h.RunTicks(1);
  const VoiceTable& table = VoiceTableOf(FirstInstrument(h.engine()));
  ASSERT_EQ(Describe(table), "7:70#0 6:60#1");
  // Slot 6 goes first and sees the offset pulled with slot 7 current in the sample before;
  // slot 7 then sees the velocity that slot 6's evaluation left in the shared node.
  EXPECT_EQ(L(table.voices[7].bentPitch), 70.0 / 128.0 + 32.0 / 128.0);
  EXPECT_EQ(L(table.voices[6].bentPitch), 60.0 / 128.0 + 64.0 / 128.0);
}

TEST(Instrument, LegatoFromNoVoiceWithThreeQueuedKeysGlidesFromTheNewestToTheOldest) {
  PatchBuilder b;
  Rig rig;
  rig.glide = b.Constant(0.001f);  // the shortest beat duration: 1/32 beat, 689.0625 samples
  rig.signal = {{kBentPitchType, 128.0f}, {kVoiceTriggerType, 1000.0f}};
  AddInstrument(b, rig);
  EngineHarness h(b.Build(), Song({Ons({{0, 60}, {0, 64}, {0, 67}})}, 50));
  auto out = h.RunSamples(700);
  Node* instrument = FirstInstrument(h.engine());
  const VoiceTable& table = VoiceTableOf(instrument);
  EXPECT_EQ(L(InstrumentStateOf(instrument).glideTime), 689.0625);
  ASSERT_EQ(Describe(table), "7:60#0");
  EXPECT_EQ(table.legatoVoice, &table.voices[7]);
  EXPECT_EQ(L(table.voices[7].glideStart), 67.0);
  EXPECT_EQ(L(table.voices[7].glideTarget), 60.0);
  EXPECT_EQ(L(out[0]), 1067.0);  // the voice starts on C with its trigger
  for (int n = 2; n <= 689; ++n) ASSERT_LT(L(out[n]), L(out[n - 1])) << "sample " << n;
  EXPECT_GT(L(out[689]), 60.0);
  EXPECT_EQ(L(out[690]), 60.0);
  EXPECT_EQ(L(out[699]), 60.0);
}

struct LegatoStep {
  uint32_t sample;
  double left, right;  // output: note number (+ 1000 while the trigger is up)
};

struct LegatoCase {
  const char* name;
  float glideLeft, glideRight;
  std::vector<SongTrack> tracks;
  std::vector<LegatoStep> steps;
};

// Glide controls of 1.0 or more reach the new key one sample after the retarget; each lane
// has its own glide time; a retarget never raises the trigger.
TEST(Instrument, LegatoRetargetsTheOneVoice) {
  const LegatoCase cases[] = {
      {"glide 1.0: one more sample of the old pitch",
       1.0f, 1.0f,
       {Ons({{0, 60}, {2, 72}})},
       {{0, 1060, 1060}, {1, 60, 60}, {32, 60, 60}, {33, 72, 72}, {60, 72, 72}}},
      {"glide above 1.0 behaves as 1.0",
       4.0f, 1.5f,
       {Ons({{0, 60}, {2, 72}})},
       {{32, 60, 60}, {33, 72, 72}}},
      {"the lanes glide apart",
       0.001f, 1.0f,
       {Ons({{0, 60}, {2, 72}})},
       {{32, 60, 60}, {33, 60 + 12.0 / 689.0625, 72}, {32 + 690, 72, 72}}},
      {"release back to the older held key, then the last release ends the voice",
       1.0f, 1.0f,
       {Ons({{0, 60}, {2, 64}}), Offs({{4, 64}, {6, 60}})},
       {{33, 64, 64}, {64, 64, 64}, {65, 60, 60}, {96, 60, 60}, {97, 0, 0}}},
      {"release falls back to the newest held key, not the highest (67) or the lowest (60)",
       1.0f, 1.0f,
       {Ons({{0, 60}, {2, 67}, {4, 64}, {6, 72}}), Offs({{8, 72}})},
       {{97, 72, 72}, {128, 72, 72}, {129, 64, 64}, {150, 64, 64}}},
  };
  for (const LegatoCase& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    Rig rig;
    rig.glide = b.Constant(c.glideLeft, c.glideRight);
    rig.signal = {{kBentPitchType, 128.0f}, {kVoiceTriggerType, 1000.0f}};
    AddInstrument(b, rig);
    EngineHarness h(b.Build(), Song(c.tracks, 60));
    auto out = h.RunTicks(60);
    for (const LegatoStep& s : c.steps) {
      EXPECT_NEAR(L(out[s.sample]), s.left, 1e-9) << "sample " << s.sample;
      EXPECT_EQ(R(out[s.sample]), s.right) << "sample " << s.sample;
    }
    // One voice was made; no retarget raised the trigger again.
    EXPECT_EQ(h.engine().voiceSerial, 1u);
    double triggers = 0;
    for (StereoPair v : out) triggers += L(v) >= 1000.0 ? 1 : 0;
    EXPECT_EQ(triggers, 1.0);
  }
}

TEST(Instrument, LegatoReleaseWithNoKeyHeldEndsLegatoAndANewNoteMakesANewVoice) {
  PatchBuilder b;
  Rig rig;
  rig.hold = Hold::kRing;
  rig.glide = b.Constant(1.0f);
  AddInstrument(b, rig);
  EngineHarness h(b.Build(), Song({Ons({{0, 60}, {2, 64}, {8, 67}}), Offs({{4, 64}, {6, 60}})}, 20));
  VoiceTable* table = nullptr;
  h.RunTicks(5);
  table = &VoiceTableOf(FirstInstrument(h.engine()));
  EXPECT_EQ(Describe(*table), "7:60#0");
  EXPECT_EQ(L(table->voices[7].glideStart), 64.0);
  EXPECT_EQ(L(table->voices[7].glideTarget), 60.0);
  EXPECT_EQ(L(table->voices[7].gate), 1.0);
  h.RunTicks(2);
  EXPECT_EQ(Describe(*table), "7:-1#0");
  EXPECT_EQ(L(table->voices[7].gate), 0.0);
  EXPECT_EQ(table->legatoVoice, nullptr);
  h.RunTicks(2);
  // The released voice rings on beside the new legato voice.
  EXPECT_EQ(Describe(*table), "7:-1#0 6:67#1");
  EXPECT_EQ(table->legatoVoice, &table->voices[6]);
}

// Input 2 falling to zero while a legato voice exists gives a glide time of 0: the quotient
// 0 / 0 (and n / 0) counts as arrived, so a retarget jumps at once.
TEST(Instrument, LegatoWithGlideTimeZeroJumpsAtOnce) {
  PatchBuilder b;
  Rig rig;
  rig.glide = b.Node(kControllerInputType, {b.Constant(1.0f)}, {5});
  AddInstrument(b, rig);
  std::vector<SongTrack> tracks = {Controller(0, 5, {{0, 64}, {2, 0}}), Ons({{1, 60}, {3, 72}})};
  EngineHarness h(b.Build(), Song(tracks, 5));
  auto out = h.RunTicks(5);
  const VoiceTable& table = VoiceTableOf(FirstInstrument(h.engine()));
  EXPECT_EQ(Describe(table), "7:72#0");
  EXPECT_EQ(table.legatoVoice, &table.voices[7]);
  EXPECT_EQ(L(out[47]), 60.0);
  EXPECT_EQ(L(out[48]), 72.0);
  EXPECT_EQ(R(out[48]), 72.0);
}

// Queues hold 4,096 entries between two control ticks; entries past the 32 in the Node are
// drained like the others, and routing drops (and counts) what comes beyond the capacity.
TEST(Instrument, QueuesLongerThanThirtyTwoEntriesDrainNewestFirst) {
  std::vector<Note> ons, offs;
  for (uint8_t k = 0; k < 40; ++k) ons.push_back({0, k});
  for (uint8_t k = 0; k < 40; ++k) offs.push_back({1, k});
  Rig rig;
  rig.polyphonyShift = 0;
  rig.hold = Hold::kRing;
  EngineHarness h(Build(rig), Song({Ons(ons), Offs(offs)}, 4));
  h.RunTicks(1);
  const VoiceTable& table = VoiceTableOf(FirstInstrument(h.engine()));
  ASSERT_EQ(table.voiceCount, 40u);
  for (int i = 0; i < 40; ++i) {
    const VoiceRecord& v = table.voices[63 - i];
    EXPECT_EQ(v.key, 39 - i) << "slot " << 63 - i;
    EXPECT_EQ(v.serial, static_cast<uint32_t>(i)) << "slot " << 63 - i;
  }
  h.RunTicks(1);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(table.voices[63 - i].key, -1) << "slot " << 63 - i;
  EXPECT_EQ(h.engine().droppedNoteEvents, 0u);
}

TEST(Instrument, NoteOnsBeyondTheQueueCapacityAreDroppedAndCounted) {
  std::vector<Note> ons;
  for (uint32_t i = 0; i < kQueueCapacity + 3; ++i) ons.push_back({0, static_cast<uint8_t>(i % 128)});
  Rig rig;
  rig.polyphonyShift = 0;
  EngineHarness h(Build(rig), Song({Ons(ons)}, 2));
  h.RunTicks(1);
  EXPECT_EQ(h.engine().droppedNoteEvents, 3u);
  EXPECT_EQ(h.engine().voiceSerial, kQueueCapacity);
  EXPECT_EQ(InstrumentStateOf(FirstInstrument(h.engine())).noteOnCount, 0u);
  // The oldest queued entry was taken last: it holds the highest serial.
  const VoiceTable& table = VoiceTableOf(FirstInstrument(h.engine()));
  EXPECT_EQ(table.voiceCount, 64u);
  const VoiceRecord* newest = &table.voices[0];
  for (const VoiceRecord& v : table.voices) newest = v.serial > newest->serial ? &v : newest;
  EXPECT_EQ(newest->key, 0);
  EXPECT_EQ(newest->serial, kQueueCapacity - 1);
}

// Every voice gives its Nodes back at the end of the tick it ends in: over a long run of
// overlapping notes with stealing, the blocks in use stay bounded and return to where they
// started once every voice has rung out, but for the one block of plan steps that each slot
// keeps from its first voice on.
TEST(Instrument, FreedVoicesReturnTheirMemory) {
  std::vector<Note> ons, offs;
  for (uint32_t i = 0; i < 600; ++i) {
    ons.push_back({3 * i, static_cast<uint8_t>(36 + i % 48)});
    offs.push_back({3 * i + 7, static_cast<uint8_t>(36 + i % 48)});
  }
  Rig rig;
  rig.hold = Hold::kRing;
  const uint32_t ticks = 3 * 600 + 7 + 100;
  EngineHarness h(Build(rig), Song({Ons(ons), Offs(offs)}, ticks));
  const size_t before = BlocksInUse(h.engine());
  const size_t nodesPerVoice = 5;  // VoiceOutput, VoiceParameter, gate, tail Add, its Multiply
  size_t most = 0;
  for (uint32_t t = 0; t < ticks; ++t) {
    h.RunTicks(1);
    ASSERT_EQ(ReleaseListCount(h.engine()), 0u);
    most = std::max(most, BlocksInUse(h.engine()) - before);
  }
  EXPECT_EQ(h.engine().voiceSerial, 600u);
  EXPECT_EQ(VoiceTableOf(FirstInstrument(h.engine())).voiceCount, 0u);
  const size_t planBlocks = 8;
  EXPECT_EQ(most, 8 * nodesPerVoice + planBlocks);  // all eight slots busy at the peak, nothing more
  EXPECT_EQ(BlocksInUse(h.engine()), before + planBlocks);
}

}  // namespace
