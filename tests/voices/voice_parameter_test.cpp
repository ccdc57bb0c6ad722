#include <gtest/gtest.h>

#include "engine/patch_file.h"
#include "tests/support/engine_harness.h"
#include "tests/voices/voice_rig.h"

using namespace voice_rig;

namespace {

struct FieldCase {
  uint32_t type;
  double firstSample, secondSample, afterRelease;  // output with scale 2
};

// One voice of note 69, velocity 100, released in tick 2 and ringing on.
TEST(VoiceParameter, EachTypeReadsItsFieldOfTheVoiceTimesItsScale) {
  const double a4 = 2.0 * 440.0 / 44100.0;
  const FieldCase cases[] = {
      {kBentFrequencyType, a4, a4, a4},
      {kBentPitchType, 2.0 * 69 / 128, 2.0 * 69 / 128, 2.0 * 69 / 128},
      {kVelocityType, 2.0 * 100 / 128, 2.0 * 100 / 128, 2.0 * 100 / 128},
      {kVoiceTriggerType, 2.0, 0.0, 0.0},
      {kGateType, 2.0, 2.0, 0.0},
      {kReservedVoiceFieldType, 0.0, 0.0, 0.0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Rig rig;
    rig.hold = Hold::kRing;
    rig.signal = {{c.type, 2.0f}};
    EngineHarness h(Build(rig), Song({Ons({{0, 69}}), Offs({{2, 69}})}, 4));
    auto out = h.RunTicks(4);
    EXPECT_NEAR(L(out[0]), c.firstSample, 1e-9);
    EXPECT_NEAR(L(out[1]), c.secondSample, 1e-9);
    EXPECT_NEAR(L(out[31]), c.secondSample, 1e-9);
    EXPECT_NEAR(L(out[32]), c.afterRelease, 1e-9);  // the control tick that takes up the note-off
    EXPECT_EQ(L(out[32]), R(out[32]));
  }
}

// Outside every voice there is no voice to read: before the first voice a shared VoiceParameter
// reads zeros; afterwards it reads the voice evaluated last.
TEST(VoiceParameter, OutsideAVoiceReadsZerosUntilAVoiceHasBeenEvaluated) {
  PatchBuilder b;
  Rig rig;
  AddInstrument(b, rig);
  b.SetOutput(b.Node(kVelocityType, {b.Constant(128.0f)}), b.Constant(1.0f));
  EngineHarness h(b.Build(), Song({Ons({{2, 69}}, 90)}, 4));
  auto out = h.RunTicks(4);
  // The root's Sum pulls the strips before the shared VoiceParameter.
  EXPECT_EQ(L(out[31]), 0.0);
  EXPECT_EQ(L(out[32]), 69.0 + 90.0);
  EXPECT_EQ(L(out[63]), 69.0 + 90.0);
}

TEST(ControllerInput, ReadsItsControllerTableEntryTimesItsScale) {
  PatchBuilder b;
  const uint16_t channel3Controller7 = 3 * 128 + 7;
  b.SetOutput(b.Node(kControllerInputType, {b.Constant(2.0f, -1.0f)}, {channel3Controller7}), b.Constant(1.0f));
  std::vector<SongTrack> tracks = {Controller(3, 7, {{1, 64}, {3, 127}}), Controller(3, 8, {{1, 100}}),
                                   Controller(2, 7, {{1, 100}})};
  EngineHarness h(b.Build(), Song(tracks, 4));
  auto out = h.RunTicks(4);
  EXPECT_EQ(L(out[15]), 0.0);
  EXPECT_EQ(L(out[16]), 1.0);
  EXPECT_EQ(R(out[16]), -0.5);
  EXPECT_EQ(L(out[48]), 2.0 * 127 / 128);
}

// The scale input is read as it stands, never evaluated: an Add counter that nothing else
// pulls keeps its output of 0.
TEST(ControllerInput, ReadsItsScaleInputWithoutEvaluatingIt) {
  for (bool counterPulledElsewhere : {false, true}) {
    SCOPED_TRACE(counterPulledElsewhere ? "counter pulled by the root" : "counter pulled by nothing");
    PatchBuilder b;
    PatchBuilder::Ref counter = b.Reserve();
    b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
    PatchBuilder::Ref input = b.Node(kControllerInputType, {counter}, {5});
    // The Sum pulls its inputs last to first: the counter, then the ControllerInput.
    PatchBuilder::Ref probe = counterPulledElsewhere ? b.Node(kSumType, {input, counter}) : input;
    b.SetOutput(probe, b.Constant(1.0f));
    EngineHarness h(b.Build(), Song({Controller(0, 5, {{0, 64}})}, 1));
    auto out = h.RunTicks(1);
    // Pulled by the root: the counter reads n + 1 in sample n, and the ControllerInput 0.5 x that.
    EXPECT_EQ(L(out[9]), counterPulledElsewhere ? 10.0 + 5.0 : 0.0);
  }
}

TEST(ControllerInput, CheckerRefusesAnIndexBeyondTheControllerTable) {
  for (uint16_t index : {uint16_t{2047}, uint16_t{2048}, uint16_t{65535}}) {
    PatchBuilder b;
    b.SetOutput(b.Node(kControllerInputType, {b.Constant(1.0f)}, {index}), b.Constant(1.0f));
    std::string error = CheckPatch(b.Build());
    if (index <= 2047) {
      EXPECT_EQ(error, "") << index;
    } else {
      EXPECT_NE(error.find("ControllerInput"), std::string::npos) << error;
      EXPECT_NE(error.find("2047"), std::string::npos) << error;
    }
  }
}

}  // namespace
