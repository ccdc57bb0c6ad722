// Musical values in patch text: the exact float each form gives at each kind of input, the
// form the disassembler writes back, and the refusals where a form does not fit the input.
#include <gtest/gtest.h>

#include "core/graph.h"
#include "tests/tools/patch_text_support.h"

namespace {

constexpr uint32_t kFirstNode = kFirstChannelListWord + kChannelCount;

uint32_t ConstantAt(const PatchData& p, uint32_t word) {
  return static_cast<uint32_t>(p.words.at(word)) | static_cast<uint32_t>(p.words.at(word + 1)) << 16;
}

TEST(PatchTextMusical, ExactWordsAndTheFormWrittenBack) {
  struct Case {
    const char* node;     // the first node after the fixed block
    int input;            // the input that holds the musical value
    uint32_t bits;        // the float it must give
    const char* written;  // what disasm writes for that input
  };
  const Case cases[] = {
      // t^3 x 418,381.75 + 1 samples = 120 ms
      {"Envelope(0, 0, 0, ms(120), 0.5, 0.2, 1)", 3, 0x3E6E92BC, "decay: ms(120)"},
      {"Envelope(0, 0, 0, 0.1, 0.5, s(1.5), 1)", 5, 0x3F0A6D88, "release: s(1.5)"},
      // 22,050 Hz x 2^(10 (x - 1))
      {"Biquad(0, hz(800), 0, 0.75) mode=lowpass", 1, 0x3F05836B, "cutoff: hz(800)"},
      // squared: x^2 x 22,050 Hz = 5,512.5 Hz
      {"Biquad(0, hz(5512.5), 0, 0.75) mode=lowpass squaredCutoff", 1, 0x3F000000, "cutoff: 0.5"},
      // pi x f / 44,100 on the same curve
      {"StateVariableFilter(0, hz(2000), 0.5) addLow", 1, 0x3F380873, "cutoff: hz(2000)"},
      // the level scale: 0.75 + 6 dB / 6.0206 / 128
      {"Biquad(0, 0.5, 0, db(-6)) mode=peaking", 3, 0x3F340A83, "gain: db(-6)"},
      {"ThreeBandEqualizer(0, db(0), 0.5, 0.5)", 1, 0x3F400000, "low: 0.75"},
      // linear: 10^(-6/20); what a factor's unit is the number cannot tell, so it stays plain
      {"Multiply(0, db(-6))", 1, 0x3F004DCE, "Multiply(0, 0.50118"},
      {"Add(0, semitones(2))", 1, 0x3C800000, "Add(0, 0.015625)"},
      {"Envelope(0, 0, 0, 0.1, 0.5, 0.2, db(-6))", 6, 0x3F004DCE, "level: db(-6)"},
      {"Envelope(0, 0, 0, 0.1, 0.5, 0.2, db(-6)) decibelLevel", 6, 0x3F340A83, "level: db(-6)"},
      // 128ths
      {"UnisonOscillator(0, 0, 1, semitones(2), 0, 1) voicePitch", 3, 0x3C800000, "transpose: semitones(2)"},
      {"SamplePlayer(BankWave() wave=0, 0, semitones(-12), 0, 0, 1, 0)", 2, 0xBDC00000, "pitch: semitones(-12)"},
      // x^5 x 0.001 cycles per sample; with tempoSync 0.5 is one cycle a beat, a semitone 1/128
      {"Oscillator(hz(5.5), 0, 0.5, 1)", 0, 0x3F28D202, "rate: hz(5.5)"},
      {"Oscillator(beats(0.5), 0, 0.5, 1) tempoSync", 0, 0x3F180000, "rate: beats(0.5)"},
      // the middle of the beat table's step for 3/4 beat (index 14)
      {"Delay(0, beats(0.75)) time=beats", 1, 0x3EE80000, "time: beats(0.75)"},
      // 5,644.8 samples per unit
      {"Delay(0, ms(120)) time=medium", 1, 0x3F700009, "time: ms(120)"},
      {"Compressor(0, 0, db(-3), 0, ms(10), ms(300))", 4, 0x3DA00006, "attack: ms(10)"},
      {"Compressor(0, 0, db(-3), 0, ms(10), ms(300))", 5, 0x3E700009, "release: ms(300)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    PatchData patch;
    std::string error;
    ASSERT_TRUE(AssemblePatchText(std::string("root = Multiply(x, 1)\nx = ") + c.node, "t.txt", false, patch, error))
        << error;
    const uint32_t constant = patch.words.at(kFirstNode + 1 + static_cast<uint32_t>(c.input));
    EXPECT_EQ(ConstantAt(patch, constant), c.bits) << std::hex << ConstantAt(patch, constant);
    std::string text;
    ASSERT_TRUE(DisassemblePatch(patch, "t.patch", text, error)) << error;
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    ExpectRoundTrip(patch, c.node);
  }
}

// A musical value is an ordinary constant: it pools with a plain number of the same bits,
// and a channel's gain takes decibels.
TEST(PatchTextMusical, PoolsWithPlainNumbersAndSetsStripGains) {
  const PatchData patch = [] {
    PatchData p;
    std::string error;
    EXPECT_TRUE(AssemblePatchText("root = Multiply(mix, 0.015625)\nmix = Sum(strips)\n"
                                  "x = UnisonOscillator(0, 0, 1, semitones(2), 0, 1)\nchannel 2 {\n  gain db(-6)\n}\n",
                                  "t.txt", true, p, error))
        << error;
    return p;
  }();
  // 0.015625 (semitones(2) too), 0, 1 (the strips' gain too), db(-6)
  EXPECT_EQ(patch.firstStereoWord - patch.firstMonoWord, 2u * 4);
  EXPECT_EQ(ConstantAt(patch, patch.words[ChannelStripWord(2) + 2]), 0x3F004DCEu);
  std::string text, error;
  ASSERT_TRUE(DisassemblePatch(patch, "t.patch", text, error)) << error;
  EXPECT_NE(text.find("gain db(-6)"), std::string::npos) << text;
  ExpectRoundTrip(patch, "pooled");
}

TEST(PatchTextMusical, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"root = Multiply(x, 1)\nx = Biquad(0, ms(10), 0, 0.75)",
       "2:15: Biquad's `cutoff`: `ms(...)` does not apply to a cutoff input; it takes hz"},
      {"root = Multiply(x, 1)\nx = Negate(hz(10))", "2:12: Negate's `signal`: `hz(...)` does not apply to a signal input; write a plain number"},
      {"root = Multiply(x, 1)\nx = Biquad(0, hz(30000), 0, 0.75)", "2:15: Biquad's `cutoff`: the highest cutoff is 21998.2 Hz"},
      {"root = Multiply(x, 1)\nx = Biquad(0, hz(800), 0, 0.75) voiceCutoff", "2:15: Biquad's `cutoff`: with `voiceCutoff` the cutoff follows the voice"},
      {"root = Multiply(x, 1)\nx = Delay(0, ms(100))", "2:14: Delay's `time`: with time=beats the time is in beats(...)"},
      {"root = Multiply(x, 1)\nx = Delay(0, beats(0.7)) time=beats", "2:14: Delay's `time`: a tempo-synced time is one of 0.03125,"},
      {"root = Multiply(x, 1)\nx = Oscillator(beats(1), 0, 0, 1)", "2:16: Oscillator's `rate`: beats(...) needs `tempoSync`"},
      {"root = Multiply(x, 1)\nx = Envelope(0, 0, ms(-5), 0, 0, 0, 1)", "2:20: Envelope's `attack`: a time cannot be negative"},
      {"root = Multiply(x, 1)\nx = Sum(db(-6), 1)", "2:9: Sum's inputs have no scale for db(...)"},
      {"root = Multiply(1, 1)\nchannel 0 {\n  signal hz(3)\n}", "3:10: channel 0's `signal`: `hz(...)` does not apply to a signal input"},
      {"root = Multiply(x, 1)\nconst k = ms(5)", "2:11: `ms(...)` takes its scale from the input it is written at"},
      {"root = Multiply(x, 1)\nx = Negate(db(x))", "2:15: `db(...)` takes a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PatchData patch;
    std::string error;
    ASSERT_FALSE(AssemblePatchText(c.text, "t.txt", false, patch, error));
    EXPECT_EQ(error.rfind(std::string("t.txt:") + c.message, 0), 0u) << error;
  }
}

}  // namespace
