// Song decoding and the per-tick scan: when events reach the router, and in which order.
#include <gtest/gtest.h>

#include <cstring>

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

// Three hundred coded bytes of 1 decode to 1, 2, 3 and so on, wrapping modulo 256 through the
// uint8_t cast. The 0xFF terminator after them is left uncoded, and EncodeSong restores the
// differences.
TEST(SongCoding, StoredOnesDecodeToARunningSumAndTheTerminatorIsNotCoded) {
  std::vector<uint8_t> song(16 + 300 + 4, 1);
  uint32_t n = 300;
  // Offset 12 holds the count of coded bytes that follow the 16-byte header.
  std::memcpy(song.data() + 12, &n, 4);
  std::memset(song.data() + 16 + 300, 0xFF, 4);
  DecodeSong(song.data());
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(song[16 + i], static_cast<uint8_t>(i + 1)) << i;
  EXPECT_EQ(song[16 + 300], 0xFF);
  EncodeSong(song.data());
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(song[16 + i], 1) << i;
}

// A strip fed a constant outputs 0 until a note event of its channel wakes it; the first
// sample it sounds is the sample of the event's tick.
struct WakeCase {
  // A single note-on at tick is rendered over length samples at samplesPerTick.
  uint32_t tick, samplesPerTick, length;
  int64_t firstSoundingSample;  // -1: never woken within the render
};

class EventTiming : public ::testing::TestWithParam<WakeCase> {};

TEST_P(EventTiming, AnEventInTickKActsFromSampleKTimesTicksize) {
  const WakeCase c = GetParam();
  PatchBuilder b;
  // Strip 3 sums its channel list and a constant 1 at gain 0.5, so its output becomes nonzero only
  // once it has been woken.
  b.SetStrip(3, b.Node(kSumType, {b.ChannelList(3), b.Constant(1.0f)}), b.Constant(0.5f));
  std::vector<SongTrack> tracks = {{1, 3, 0, {{c.tick, 60, 100}}}};
  EngineHarness h(b.Build(), BuildSong(120.0f, c.length, c.samplesPerTick, tracks));
  auto out = h.RunSamples(c.length);
  int64_t first = -1;
  // Finds the first sample whose left lane is nonzero, and stays at -1 if there is none.
  for (size_t i = 0; i < out.size() && first < 0; ++i) {
    if (L(out[i]) != 0.0) first = static_cast<int64_t>(i);
  }
  EXPECT_EQ(first, c.firstSoundingSample);
}

// Tick 100 at 64 samples per tick sounds first at 6400, and tick 3 at 7 samples per tick at 21.
// Tick 5 at 64 would start at 320, which equals the length, so the render ends before it and the
// result is -1.
INSTANTIATE_TEST_SUITE_P(Scan, EventTiming,
                         ::testing::Values(WakeCase{0, 64, 256, 0}, WakeCase{100, 64, 6464, 6400},
                                           WakeCase{3, 7, 70, 21}, WakeCase{5, 64, 320, -1}));

// The scan without evaluation: what the router receives, in which order.
class ScanOrder : public ::testing::Test {
 protected:
  // Builds one Instrument on channel 0 and reads its node from patchWords[52], the first entry of
  // channel 0's list. BeginRender runs with a RenderNumerics in scope, as in the harness, and no
  // tick is run, so Scan can drive ScanSong by hand.
  void Start(const std::vector<SongTrack>& tracks) {
    PatchBuilder b;
    b.Instrument(0, b.Voice(kNegateType, {b.Constant(0.0f)}), b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f));
    harness_ = std::make_unique<EngineHarness>(b.Build(), BuildSong(120.0f, 640, 64, tracks), std::vector<uint8_t>{},
                                               /*check=*/false);
    instrument_ = harness_->engine().nodeTable[harness_->engine().patchWords[52]];
    RenderNumerics numerics;
    BeginRender(harness_->engine());
  }
  // position is a sample index; events of tick k become due once position reaches k*64.
  void Scan(uint32_t position) { ScanSong(harness_->engine(), position); }
  // Collects the queued note-on entries, key + velocity*256, in queue order.
  std::vector<uint32_t> NoteOns() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < InstrumentStateOf(instrument_).noteOnCount; ++i) v.push_back(NoteOnEntry(instrument_, i));
    return v;
  }
  std::vector<uint32_t> NoteOffs() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < InstrumentStateOf(instrument_).noteOffCount; ++i) v.push_back(NoteOffEntry(instrument_, i));
    return v;
  }
  std::unique_ptr<EngineHarness> harness_;
  Node* instrument_ = nullptr;
};

// At position 0 every tick-0 event is delivered, track by track. The note-off from track 1 comes
// first; then 60 and 64 from track 2 and 72 from track 3 get serials 1, 2 and 3. Key 62 keeps
// serial 0, and keysDirty is set.
TEST_F(ScanOrder, TracksInSongOrderEventsInStoredOrderAllDueEventsAtOnce) {
  Start({{0, 0, 0, {{0, 62, 0}}},                                  // note-off track first
         {1, 0, 0, {{0, 60, 100}, {0, 64, 90}, {2, 67, 80}}},      // two events in tick 0
         {1, 0, 0, {{0, 72, 70}}},
         {2, 0, 0, {{1, 65, 0}}}});                                // kind 2 acts as note-off
  Scan(0);
  EXPECT_EQ(NoteOffs(), (std::vector<uint32_t>{62}));
  EXPECT_EQ(NoteOns(), (std::vector<uint32_t>{60 + 100 * 256, 64 + 90 * 256, 72 + 70 * 256}));
  VoiceTable& table = VoiceTableOf(instrument_);
  EXPECT_EQ(table.keySerial[60], 1u);
  EXPECT_EQ(table.keySerial[64], 2u);
  EXPECT_EQ(table.keySerial[72], 3u);
  EXPECT_EQ(table.keySerial[62], 0u);
  EXPECT_EQ(table.keysDirty, 1u);
  Scan(64);  // tick 1: the kind-2 note-off, carrying velocity 0
  EXPECT_EQ(NoteOffs(), (std::vector<uint32_t>{62, 65}));
  // Positions 64 through 127 all belong to tick 1, so nothing new arrives.
  Scan(127);  // still before tick 2
  EXPECT_EQ(NoteOns().size(), 3u);
  // Position 128 starts tick 2, and key 67 gets the next serial, 4.
  Scan(128);
  EXPECT_EQ(NoteOns().back(), 67u + 80 * 256);
  EXPECT_EQ(table.keySerial[67], 4u);
}

// The controller's value is stored divided by 128, so 100 gives 0.78125. A rise from 0 strikes key
// 60 with that velocity. A change from 100 to 90 queues a release and a new strike, both encoded
// 60 + 90*256. The drop to 0 adds only a release, and triggerMemory[0][0] returns to 0.
TEST_F(ScanOrder, TriggerControllersStrikeAndReleaseTheirKeys) {
  // Controller 112 going 0 -> 100 -> 90 -> 0 on channel 0, one change per tick.
  Start({{3, 0, 112, {{0, 100, 0}, {1, 90, 0}, {2, 0, 0}}}});
  Scan(0);
  EXPECT_EQ(NoteOns(), (std::vector<uint32_t>{60 + 100 * 256}));
  EXPECT_TRUE(NoteOffs().empty());
  EXPECT_EQ(L(harness_->engine().controllerTable[112]), 0.78125);
  Scan(64);
  EXPECT_EQ(NoteOffs(), (std::vector<uint32_t>{60 + 90 * 256}));
  EXPECT_EQ(NoteOns().back(), 60u + 90 * 256);
  EXPECT_EQ(L(harness_->engine().controllerTable[112]), 0.703125);
  Scan(128);
  EXPECT_EQ(NoteOffs().size(), 2u);
  EXPECT_EQ(NoteOns().size(), 2u);
  EXPECT_EQ(L(harness_->engine().controllerTable[112]), 0.0);
  EXPECT_EQ(harness_->engine().triggerMemory[0][0], 0);
}

// Controller 0 is stored as (v - 128)/128 in both lanes, so 128 gives 0, 0 gives -1 and 255 gives
// 127/128. Channel 5, controller 7 sits at index 5*128 + 7.
TEST_F(ScanOrder, PitchBendIsCentredAndOtherControllersScaleBy128th) {
  Start({{3, 0, 0, {{0, 128, 0}, {1, 0, 0}, {2, 255, 0}}}, {3, 5, 7, {{0, 127, 0}}}});
  struct Step {
    uint32_t position;
    double bend;
  };
  for (Step s : {Step{0, 0.0}, Step{64, -1.0}, Step{128, 0.9921875}}) {
    Scan(s.position);
    EXPECT_EQ(L(harness_->engine().controllerTable[0]), s.bend);
    EXPECT_EQ(R(harness_->engine().controllerTable[0]), s.bend);
  }
  EXPECT_EQ(L(harness_->engine().controllerTable[5 * 128 + 7]), 127.0 / 128.0);
  EXPECT_TRUE(NoteOns().empty());  // controllers below 112 route no notes
}

}  // namespace
