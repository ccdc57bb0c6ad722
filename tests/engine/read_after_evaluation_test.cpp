// A unit reads its inputs only after it has evaluated all of them: evaluating a later input
// may change what an earlier one holds (a TableRender's private run re-evaluates its input at
// later clocks; a VoiceParameter multiplies by whatever its scale holds when it is called).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tools/patch/patch_text.h"

namespace {

constexpr const char* kSawAndMix = R"(
root = Multiply(Add(mix, s), 1)
mix = Sum(strips)
osc = Oscillator(rate: 3, phase: 0, shape: 0.5, amplitude: 1) waveform=saw bipolar
)";

struct ReadAfterEvaluationCase {
  const char* name;
  std::string text;
  bool playsKey60OnChannel14;
  uint32_t frame;
  double expected;  // both lanes of the frame, as the WAV file's float holds it
};

void PrintTo(const ReadAfterEvaluationCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> SongFor(const ReadAfterEvaluationCase& c) {
  if (!c.playsKey60OnChannel14) return SilentSong(4096);
  SongTrack on{1, 14, 0, {{2, 60, 100}}};
  SongTrack off{0, 14, 0, {{20, 60, 0}}};
  return BuildSong(120.0f, 4096, 64, {on, off});
}

class ReadAfterEvaluation : public testing::TestWithParam<ReadAfterEvaluationCase> {};

TEST_P(ReadAfterEvaluation, TheUnitComputesWithWhatItsInputsHoldAtTheEnd) {
  const ReadAfterEvaluationCase& c = GetParam();
  PatchData patch;
  std::string error;
  ASSERT_TRUE(AssemblePatchText(c.text, "case.txt", false, patch, error)) << error;
  EngineHarness h(patch, SongFor(c));
  std::vector<StereoPair> out = h.RunSamples(c.frame + 1);
  // Outside the render's numerics the conversion to float rounds to nearest, as the render's does.
  EXPECT_EQ(static_cast<float>(L(out[c.frame])), static_cast<float>(c.expected));
  EXPECT_EQ(static_cast<float>(R(out[c.frame])), static_cast<float>(c.expected));
}

// The oscillator steps 0.243 cycles per sample: its third sample, which the table's private
// run leaves in it, is 2 x 0.486 - 1 = -0.028. The old reading kept its first, -1.
INSTANTIATE_TEST_SUITE_P(
    Units, ReadAfterEvaluation,
    testing::Values(
        ReadAfterEvaluationCase{"SumAfterATableRender",
                                std::string(kSawAndMix) + "s = Sum(TableRender(osc) entries=2, osc)\n", false, 0,
                                -0.027999840676784515},
        ReadAfterEvaluationCase{"EchoDelaySignalAfterATableRender",
                                std::string(kSawAndMix) +
                                    "s = EchoDelay(signal: osc, time: 0, feedback: 0, damping: TableRender(osc) "
                                    "entries=2, mix: 0) time=12\n",
                                false, 0, -0.027999840676784515},
        ReadAfterEvaluationCase{"BiquadSignalAfterATableRender",
                                std::string(kSawAndMix) +
                                    "s = Biquad(signal: osc, cutoff: 1, resonance: TableRender(osc) entries=2, "
                                    "gain: 0.75) mode=lowpass\n",
                                false, 0, -0.02789781242609024},
        // The trigger is called before its fresh scale has computed (0) and again after it
        // (1.25): the oscillator's modulation is the later value, so its saw starts at -1.
        ReadAfterEvaluationCase{"VoiceParameterCalledAgainAfterItsScale", R"(
root = Multiply(mix, 1)
mix = Sum(strips)
voice {
  scale = Add(0.75, 0.5)
  trig = VoiceParameter(scale) field=trigger
  osc = UnisonOscillator(modulation: trig, phase: 0, shape: 0, transpose: 0, fineTune: scale, amplitude: trig) waveform=saw voicePitch
  out = VoiceOutput(signal: osc, gain: 1, gate: 1)
}
channel 14 {
  inst = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=0..127 voices=8
}
)",
                                true, 128, -1.25}),
    [](const testing::TestParamInfo<ReadAfterEvaluationCase>& info) { return std::string(info.param.name); });

}  // namespace
