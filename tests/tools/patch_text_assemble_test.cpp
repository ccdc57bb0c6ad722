// The assembler: what the names and fields of the language encode to, how constants are
// pooled and the fixed block laid out, and the message (with its line and column) for each
// kind of mistake an author makes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/graph.h"
#include "tests/tools/patch_text_support.h"
#include "tools/patch/unit_syntax.h"
#include "engine/catalogue.h"

namespace {

constexpr uint16_t K = 0xFFFF;  // in an expected record: the word of the constant 1.0

PatchData Assemble(const std::string& text) {
  PatchData patch;
  std::string error;
  EXPECT_TRUE(AssemblePatchText(text, "t.txt", false, patch, error)) << error;
  return patch;
}

// The words of the first node after the fixed block of a patch with no Instruments.
std::vector<uint16_t> FirstRecord(const PatchData& p, size_t words) {
  const uint32_t first = kFirstChannelListWord + kChannelCount;
  return std::vector<uint16_t>(p.words.begin() + first, p.words.begin() + first + static_cast<long>(words));
}

// The unit table and the engine's catalogue agree on every unit: names, codes, inputs and
// the words a record holds.
TEST(PatchTextUnits, MatchTheCatalogue) {
  for (uint32_t code = 0; code < kUnitTypeCount; ++code) {
    SCOPED_TRACE(code);
    const UnitSyntax* u = UnitSyntaxForCode(code);
    if (!UnitDefined(code) || code == kConstantType) {
      EXPECT_EQ(u, nullptr);
      continue;
    }
    ASSERT_NE(u, nullptr);
    const UnitInfo& info = UnitTable[code];
    EXPECT_STREQ(u->name, info.name);
    EXPECT_EQ(u->variadic, info.inputs == kAnyInputCount);
    if (!u->variadic) { EXPECT_EQ(u->inputCount, info.inputs); }
    EXPECT_EQ(u->paramWords, info.wordsRead);  // MonoSelect owns the word its selector reads
    uint32_t seen = 0;
    for (int k = 0; k < u->fieldCount; ++k) {
      const FieldSyntax& f = u->fields[k];
      EXPECT_EQ(seen & f.Mask(), 0u) << f.name << " overlaps another field";
      seen |= f.Mask();
      EXPECT_EQ(f.Mask() & ~(u->paramWords == 1 ? 0xFFFFu : 0xFFFFFFFFu), 0u) << f.name << " lies beyond the parameter words";
    }
  }
}

// Every value every field can hold is written by its decoder in a form its encoder reads back
// to the same bits (through the assembler, so as the text is read).
TEST(PatchTextUnits, EveryFieldValueComesBack) {
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    const UnitSyntax& u = kUnitSyntax[i];
    for (int k = 0; k < u.fieldCount; ++k) {
      const FieldSyntax& f = u.fields[k];
      SCOPED_TRACE(std::string(u.name) + "." + f.name);
      const uint64_t count = uint64_t{1} << f.width;
      const uint64_t step = count > 4096 ? count / 4096 + 1 : 1;  // wide fields: a spread of values
      for (uint64_t bits = 0; bits < count; bits += (bits < 300 ? 1 : step)) {
        std::string value = f.decode(f, static_cast<uint32_t>(bits));
        FieldValue v;
        if (f.flag) {
          if (value.empty()) continue;
          v.kind = FieldValue::kFlag;
        } else if (value.find("..") != std::string::npos) {
          v.kind = FieldValue::kRange;
          v.low = std::stoll(value.substr(0, value.find("..")));
          v.high = std::stoll(value.substr(value.find("..") + 2));
        } else if (std::isdigit(static_cast<unsigned char>(value[0]))) {
          v.kind = FieldValue::kInteger;
          v.low = std::stoll(value, nullptr, 0);
        } else {
          v.kind = FieldValue::kName;
          v.name = value;
        }
        uint32_t back = ~0u;
        std::string error;
        ASSERT_TRUE(f.encode(f, v, back, error)) << value << ": " << error;
        ASSERT_EQ(back, bits) << value;
      }
    }
  }
}

// What the fields encode to, against values worked out by hand from the unit descriptions.
TEST(PatchTextAssemble, FieldEncodings) {
  struct Case {
    const char* node;
    std::vector<uint16_t> words;  // the record after the fixed block
  };
  const Case cases[] = {
      {"x = Oscillator(rate: 1, phase: 1, shape: 1, amplitude: 1) waveform=pulse bipolar tempoSync",
       {0x8406, K, K, K, K, 0x0A02}},
      {"x = Oscillator(1, 1, 1, 1) waveform=9 unipolarNegative bits=0x1000", {0x8406, K, K, K, K, 0x1109}},
      {"x = UnisonOscillator(1, 1, 1, 1, 1, 1) waveform=random copies=7 voicePitch randomPhase",
       {0x8607, K, K, K, K, K, K, 0x1E08}},
      {"x = Envelope(1, 1, 1, 1, 1, 1, 1) voiceTrigger voiceGate exponential decibelLevel",
       {0x8705, K, K, K, K, K, K, K, 0x00F0}},
      {"x = Biquad(1, 1, 1, 1) mode=highShelf squaredCutoff sections=4", {0x8409, K, K, K, K, 0x0248}},
      {"x = Biquad(1, 1, 1, 1) mode=notch voiceCutoff", {0x8409, K, K, K, K, 0x0084}},
      {"x = StateVariableFilter(1, 1, 1) addLow subtractHigh stages=8", {0x832B, K, K, K, 0x0409}},
      {"x = MonoSelect(1) lane=left", {0x8116, K, 0, 0}},
      {"x = MonoSelect(1) lane=right", {0x8116, K, 1, 0}},
      {"x = ControllerInput(1) channel=3 controller=7", {0x811D, K, 3 * 128 + 7}},
      {"x = EchoDelay(1, 1, 1, 1, 1) time=long pingPong", {0x8521, K, K, K, K, K, 0x0083}},
      {"x = Delay(1, 1) time=samples", {0x8233, K, K, 4}},
      {"x = TableRender(1) entries=4", {0x8129, K, 0x4000, 0x0000}},
      {"x = SamplePlayer(x, 1, 1, 1, 1, 1, 1) loop", {0x872A, 67, K, K, K, K, K, K, 0x0008}},
      {"x = BankWave() wave=300", {0x8034, 300}},
      {"x = Multiply(1, 1) code=15", {0x820F, K, K}},
      {"x = Sum(1, 1, 1) code=21", {0x8315, K, K, K}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    PatchData p = Assemble(std::string("root = Multiply(x, 1)\n") + c.node + "\n");
    // The record is the only node after the fixed block, so the constant 1.0 follows it.
    std::vector<uint16_t> expected = c.words;
    for (uint16_t& w : expected) {
      if (w == K) w = static_cast<uint16_t>(kFirstChannelListWord + kChannelCount + expected.size());
    }
    EXPECT_EQ(FirstRecord(p, expected.size()), expected);
  }
}

// The Instrument of the engine's own example: key range 48 to 48, eight voices, and bit 20
// (ignored) set: parameter words 0x3030, 0x6010. Its channel's list names it, and its
// template root is per-voice.
TEST(PatchTextAssemble, InstrumentsAndTheFixedBlock) {
  PatchData p = Assemble(R"(
root = Multiply(mix, 0.9921875)
mix = Sum(strip0, strip1, strip2)
voice {
  out = VoiceOutput(VoiceParameter(1) field=velocity, 0.5, VoiceParameter(1) field=gate)
}
channel 2 {
  gain (0.25, 0.5)
  lead = Instrument(voice: out, pitch: 0, glide: 0, pull: 0.140625) keys=48..48 voices=8 bits=0x00100000
  bass = Instrument(out, 0, 0, 0)
}
channel 1 {
  signal lead
}
)");
  const uint32_t list2 = kFirstChannelListWord + 2;
  ASSERT_EQ(p.words[list2], 0x8202);  // channel 2's list: two Instruments
  const uint32_t lead = p.words[list2 + 1];
  EXPECT_EQ(p.words[lead], 0x8403);
  EXPECT_EQ(p.words[lead + 5], 0x3030);
  EXPECT_EQ(p.words[lead + 6], 0x6010);
  const uint32_t bass = p.words[list2 + 2];
  EXPECT_EQ(p.words[bass + 5], 0x7F00);  // every key, 64 voices
  EXPECT_EQ(p.words[bass + 6], 0x0000);
  const uint32_t out = p.words[lead + 1];
  EXPECT_EQ(p.words[out], 0x0304);  // per-voice VoiceOutput
  EXPECT_EQ(p.words[p.words[out + 1]], 0x0143);  // VoiceParameter velocity, per-voice
  EXPECT_EQ(p.words[p.words[out + 3]], 0x0145);  // gate
  EXPECT_EQ(p.words[ChannelStripWord(1) + 1], lead);
  EXPECT_EQ(p.words[ChannelStripWord(2) + 1], list2);
  EXPECT_GE(p.words[ChannelStripWord(2) + 2], p.firstStereoWord);  // the stereo gain
  EXPECT_EQ(p.words[ChannelStripWord(3) + 1], kFirstChannelListWord + 5);  // after channel 2's 3 words
  EXPECT_EQ(CheckPatch(p).find("voice template"), std::string::npos) << CheckPatch(p);
}

// Numbers become constants: mono and stereo pooled apart, deduplicated by their bits, in the
// order of their first use as the records are laid out (a node's own numbers before those of
// the nodes written in it); a named `const` is a slot of its own; the default strip gain
// comes last.
TEST(PatchTextAssemble, ConstantPool) {
  PatchData p = Assemble(R"(
root = Sum(a, b)
a = Sum(0.5, 2, (0.5, 0.5), 0.5, 2.0, -0.0, 0)
const twice = 0.5
b = Sum(twice, (0.5, 0.5), Negate(inf), 1e-3)
)");
  auto mono = [&](size_t k) {
    uint32_t w = p.firstMonoWord + 2 * static_cast<uint32_t>(k);
    return static_cast<uint32_t>(p.words[w]) | static_cast<uint32_t>(p.words[w + 1]) << 16;
  };
  ASSERT_EQ((p.firstStereoWord - p.firstMonoWord) / 2, 8u);
  EXPECT_EQ(mono(0), Bits(0.5f));
  EXPECT_EQ(mono(1), Bits(2.0f));
  EXPECT_EQ(mono(2), Bits(-0.0f));
  EXPECT_EQ(mono(3), Bits(0.0f));
  EXPECT_EQ(mono(4), Bits(0.5f));  // twice: its own slot
  EXPECT_EQ(mono(5), Bits(1e-3f));
  EXPECT_EQ(mono(6), 0x7F800000u);
  EXPECT_EQ(mono(7), Bits(1.0f));  // the strips' gain
  EXPECT_EQ(p.wordCount() - p.firstStereoWord, 4u);
  const uint32_t a = p.words[1], b = p.words[2];
  EXPECT_EQ(p.words[a + 4], p.firstMonoWord);      // the second 0.5 shares the first's slot
  EXPECT_EQ(p.words[b + 1], p.firstMonoWord + 8);  // twice
  EXPECT_EQ(p.words[b + 2], p.firstStereoWord);
}

// Placement: `@N` puts a record (or raw words) at word N; what follows continues after the
// furthest word laid out so far; records may share words when they agree on them.
TEST(PatchTextAssemble, Placement) {
  PatchData p = Assemble(R"(
root = Multiply(a, b)
a = Negate(1)
@80 b = BankWave() wave=0x812D
@81 c = Negate(a)
words 7 8
)");
  EXPECT_EQ(p.words[1], 67);
  EXPECT_EQ(p.words[2], 80);
  EXPECT_EQ(p.words[81], 0x812D);  // b's parameter is c's header
  EXPECT_EQ(p.words[82], 67);
  EXPECT_EQ(p.words[83], 7);
  EXPECT_EQ(p.words[69], 0);  // a gap
  EXPECT_EQ(p.firstMonoWord, 85u);
}

// Each kind of mistake, with the place the message points at.
TEST(PatchTextAssemble, Errors) {
  struct Case {
    const char* text;
    const char* message;  // "LINE:COLUMN: " and the start of the description
  };
  const Case cases[] = {
      {"root = Multiply(a, 1)\na = Oscilator(1, 1, 1, 1)", "2:5: unknown unit `Oscilator`"},
      {"root = Multiply(a, 1)", "1:17: unknown name `a`"},
      {"root = Multiply(1, 1)\na = Negate(1)\na = Negate(2)", "3:1: `a` is already declared at 2:1"},
      {"root = Multiply(a, 1)\na = Negate()", "2:5: Negate needs input `signal`"},
      {"root = Multiply(a, 1)\na = Clip(limit: 1)", "2:5: Clip needs input `signal`"},
      {"root = Multiply(1, 1, 1)", "1:23: Multiply takes 2 inputs: a, b"},
      {"root = Multiply(a, 1)\na = Clip(signal: 1, ceiling: 1)", "2:21: Clip has no input `ceiling`: signal, limit"},
      {"root = Multiply(a, 1)\na = Clip(signal: 1, signal: 1)", "2:21: input `signal` is given twice"},
      {"root = Multiply(a, 1)\na = Clip(signal: 1, 1)", "2:21: an input given by position follows one given by name"},
      {"root = Multiply(a, 1)\na = Sum(x: 1)", "2:9: Sum's inputs have no names"},
      {"root = Multiply(a, 1)\na = Oscillator(1, 1, 1, 1) wave=saw",
       "2:28: Oscillator has no field `wave`; its fields are waveform, unipolarNegative, bipolar, tempoSync, bits"},
      {"root = Multiply(a, 1)\na = Oscillator(1, 1, 1, 1) waveform=zigzag", "2:28: `waveform` has no value `zigzag`"},
      {"root = Multiply(a, 1)\na = Oscillator(1, 1, 1, 1) bipolar=1", "2:28: `bipolar` is a flag"},
      {"root = Multiply(a, 1)\na = Oscillator(1, 1, 1, 1) waveform=256", "2:28: `waveform` must be from 0 to 255"},
      {"root = Multiply(a, 1)\na = Oscillator(1, 1, 1, 1) bits=0x0201", "2:28: `bits` 0x0201 reaches into named fields"},
      {"root = Multiply(a, 1)\na = Biquad(1, 1, 1, 1) sections=3", "2:24: `sections` must be 1 or an even number from 2 to 30"},
      {"root = Multiply(a, 1)\nchannel 0 {\n  a = Instrument(v, 0, 0, 0) voices=12\n}\nvoice { v = Negate(1) }",
       "3:30: `voices` must be 64, 32, 16 or 8"},
      {"root = Multiply(a, 1)\nchannel 0 {\n  a = Instrument(v, 0, 0, 0) keys=0..300\n}\nvoice { v = Negate(1) }",
       "3:30: `keys` must be from 0 to 255, not 300"},
      {"root = Multiply(a, 1)\na = VoiceParameter(1)", "2:5: VoiceParameter needs `field=`"},
      {"root = Multiply(a, 1)\na = VoiceParameter(1) field=pitch", "2:23: `field` names what the VoiceParameter reads"},
      {"root = Multiply(a, 1)\na = Negate(1) code=3", "2:15: Negate has no field `code`"},
      {"root = Multiply(a, 1)\na = Multiply(1, 1) code=3", "2:20: Multiply's type code is 0 or 15"},
      {"root = Multiply(1, 1.5.2)", "1:20: malformed number `1.5.2`"},
      {"root = Multiply(1, 1e99)", "1:20: `1e99` lies outside the range of a 32-bit float"},
      {"root = Multiply(1, 0x10)", "1:20: write constants as decimal numbers"},
      {"root = Multiply(1, 1) $", "1:23: unexpected character '$'"},
      {"root = Multiply(1, 1)\nvoice {\n  a = Negate(1)\n", "4:1: a block is not closed"},
      {"root = Multiply(1, 1)\n}", "2:1: `}` closes no block"},
      {"root = Multiply(1,\n  1", "2:4: expected `,` or `)` after an input, found the end of the text"},
      {"Negate(1)\nroot = Multiply(1, 1)", "1:1: a node needs a name"},
      {"a = Negate(1)", "1:1: the patch has no root"},
      {"root = Negate(1)", "1:1: the root must be a unit of two inputs and no parameter words"},
      {"voice {\n  root = Multiply(1, 1)\n}", "2:3: the root must be shared"},
      {"root = Multiply(a, 1)\nvoice {\n  a = Negate(1)\n}",
       "1:17: shared node `root` cannot take per-voice node `a` as its `a` input"},
      {"root = Multiply(1, 1)\nchannel 0 {\n  i = Instrument(s, 0, 0, 0)\n}\ns = Negate(1)",
       "3:18: an Instrument's `voice` input names the root of its voice template"},
      {"root = Multiply(1, 1)\nvoice {\n  i = Instrument(v, 0, 0, 0)\n  v = Negate(1)\n}",
       "3:3: an Instrument is shared"},
      {"root = Multiply(1, 1)\nchannel 0 {\n  list()\n  i = Instrument(v, 0, 0, 0)\n}\nvoice { v = Negate(1) }",
       "4:3: Instrument `i` is declared in channel 0's block but is not in its list(...)"},
      {"root = Multiply(1, 1)\nchannel 0 {\n  list(root)\n}", "3:8: a channel's list holds Instruments only; `root` is not one"},
      {"root = Multiply(1, 1)\nchannel 0 {\n  signal root\n  signal root\n}", "4:3: channel 0's signal is given twice"},
      {"root = Multiply(1, 1)\nchannel 16 {\n}", "2:9: channels are numbered 0 to 15, not 16"},
      {"root = Multiply(1, 1)\nstrip3 = Negate(1)", "2:1: `strip3` is the strip of a channel"},
      {"root = Multiply(a, 1)\na = Negate(1)\n@67 words 0x8000", "3:5: the run of words puts 0x8000 at word 67, which node `a` at 2:1 already made 0x812D"},
      {"root = Multiply(a, 1)\na = Negate(1)\nfirstMonoWord 67", "2:1: node `a` would begin at word 67, inside the constant region"},
      {"root = Multiply(a, 1)\n@70000 a = Negate(1)", "1:17: this refers to word 70000"},
      {"root = Multiply(a, 1)\na = Sum(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)", "2:5: Sum `a` (line 2) has 17 inputs; a node takes at most 16"},
      {"\nroot = Multiply(1, 1)", "2:1: channel 0's strip (`strip0`) is not reached from the root through shared nodes: mix it in under the root; Sum(strips)"},
      {"root = Multiply(a, 1)\na = Sum(strips)\nvoice {\n  v = Negate(1)\n}\nchannel 0 {\n  i = Instrument(v, 0, 0, 0) keys=0..300\n}",
       "7:30: `keys` must be from 0 to 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PatchData patch;
    std::string error;
    ASSERT_FALSE(AssemblePatchText(c.text, "t.txt", true, patch, error));
    EXPECT_EQ(error.rfind(std::string("t.txt:") + c.message, 0), 0u) << error;
  }
}

// What the engine would refuse in a text that parses: the line that wrote it, the nodes by
// the names the text gives them, and advice that fits the case.
TEST(PatchTextAssemble, RefusalsSpeakTheText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const char* const mix = "root = Multiply(mix, 1)\nmix = Sum(strips)\n";
  const Case cases[] = {
      {"root = Multiply(mix, 1)\nmix = Sum(strips, verb)\nverb = Reverb(0, 0.5, 0.5, 0.5, 0.5, 1)",
       "2:7: Sum `mix` (line 2) has 17 inputs; a node takes at most 16 (`strips` already counts 16 of them"},
      {"@MIX\nchannel 3 {\n  signal 0\n}", "4:3: channel 3's list (`list3`, its Instruments) is not reached from the root: its `signal` does not take `list3`"},
      {"root = Multiply(1, 1)", "1:1: channel 0's strip (`strip0`) is not reached from the root"},
      {"root = Multiply(mix, t)\nmix = Sum(strips)\nt = TableRender(i) entries=16\nchannel 0 {\n  i = Instrument(v, 0, 0, 0)\n}\nvoice { v = Negate(1) }",
       "3:1: TableRender `t` (line 3) renders a subgraph that reaches Instrument `i` (line 5)"},
      {"root = Multiply(mix, r)\nmix = Sum(strips)\nr = RandomValue(q)\nq = RandomValue(r)",
       "3:1: the RandomValue `r` (line 3) lies on a cycle made of RandomValue nodes only"},
      {"root = Multiply(mix, p)\nmix = Sum(strips)\np = SamplePlayer(Negate(1), 0, 0, 0, 0, 1, 0)",
       "3:1: SamplePlayer `p` (line 3): its table input must be a TableRender, BankWave or SamplePlayer"},
      {"root = Multiply(mix, Biquad(0, 0.5, 0, 0.75) sections=14)\nmix = Sum(strips)",
       "1:22: the Biquad written at 1:22: a count field above 6 asks for more than the 13 sections"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    if (text.rfind("@MIX\n", 0) == 0) text = mix + text.substr(5);
    SCOPED_TRACE(text);
    PatchData patch;
    std::string error;
    ASSERT_FALSE(AssemblePatchText(text, "t.txt", true, patch, error));
    EXPECT_EQ(error.rfind(std::string("t.txt:") + c.message, 0), 0u) << error;
    EXPECT_EQ(error.find("word "), std::string::npos) << error;
  }
}

// What assembles but is likely a mistake: each text gives exactly the warning shown, and a
// sound text gives none.
TEST(PatchTextAssemble, Warnings) {
  struct Case {
    const char* text;  // after a mix of all strips
    const char* warning;  // "" for none
  };
  const std::string mix = "root = Multiply(mix, 1)\nmix = Sum(strips)\nvoice {\n  v = VoiceOutput(1, env, ActivityGate(env))\n"
                          "  env = Envelope(0, 0, 0, 0, 1, 0, 1) voiceTrigger voiceGate\n}\nchannel 1 {\n  j = Instrument(v, 0, 0, 0)\n}\n";
  const Case cases[] = {
      {"channel 0 {\n  i = Instrument(v, 0, 0, 0) keys=0..127\n}", ""},
      {"channel 0 {\n  i = Instrument(v, 0, 0, 0) keys=60..40\n}",
       "11:30: warning: the key range 60..40 is reversed, so no key plays Instrument `i` (line 11); write 40..60"},
      {"channel 0 {\n  i = Instrument(v, 0, 0, 0) keys=100..140\n}", "11:30: warning: keys above 127 never arrive"},
      {"i = Instrument(v, 0, 0, 0)", "10:1: warning: Instrument `i` (line 10) is in no channel, so nothing plays it"},
      {"lonely = Negate(1)", "10:1: warning: Negate `lonely` (line 10) is not reached from the root, the strips or an Instrument"},
      {"channel 0 {\n  i = Instrument(w, 0, 0, 0)\n}\nvoice {\n  w = VoiceOutput(1, 1, ActivityGate(f))\n  f = Biquad(1, 1, 0, 0.75)\n}",
       "14:38: warning: an ActivityGate reads Biquad `f` (line 15), which never reports activity"},
      {"channel 0 {\n  i = Instrument(w, 0, 0, 0)\n}\nvoice {\n  w = VoiceOutput(1, 1, ActivityGate(0.5))\n}",
       "14:38: warning: an ActivityGate reads this input, which never reports activity"},
      {"channel 0 {\n  signal Multiply(list0, VoiceParameter(1) field=velocity)\n}",
       "11:26: warning: the VoiceParameter written at 11:26 is shared, so it reads whichever voice ran last"},
      {"channel 0 {\n  i = Instrument(w, 0, 0, 0)\n}\nvoice {\n  w = VoiceOutput(SamplePlayer(BankWave() wave=3, 0, 0, 0, 0, 1, 0), env, 1)\n}",
       "14:32: warning: the BankWave written at 14:32 plays wave 3, beyond the bank's 3 waves: it plays silence"},
  };
  for (const Case& c : cases) {
    const std::string text = mix + c.text;
    SCOPED_TRACE(text);
    PatchData patch;
    std::string error;
    AssemblyNotes notes;
    notes.bankWaveCount = 3;
    ASSERT_TRUE(AssemblePatchText(text, "t.txt", true, patch, error, &notes)) << error;
    if (*c.warning == '\0') {
      EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
      continue;
    }
    ASSERT_EQ(notes.warnings.size(), 1u) << notes.warnings.front() << "\n" << notes.warnings.back();
    EXPECT_EQ(notes.warnings[0].rfind(std::string("t.txt:") + c.warning, 0), 0u) << notes.warnings[0];
  }
}

// The language's documentation lists every unit's inputs with the scales the assembler gives
// them, and whether the unit reports to ActivityGate.
TEST(PatchTextUnits, DocumentedWithTheirScales) {
  std::ifstream file(MARROWFEN_SOURCE_DIR "/docs/patch-language.md");
  ASSERT_TRUE(file) << "docs/patch-language.md";
  std::stringstream content;
  content << file.rdbuf();
  const std::string doc = content.str();
  const size_t table = doc.find("### Inputs of every unit");
  ASSERT_NE(table, std::string::npos);
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    const UnitSyntax& u = kUnitSyntax[i];
    SCOPED_TRACE(u.name);
    const size_t at = doc.find(std::string("| `") + u.name + "` |", table);
    ASSERT_NE(at, std::string::npos);
    const std::string row = doc.substr(at, doc.find('\n', at) - at);
    for (int k = 0; k < u.inputCount; ++k) {
      EXPECT_NE(row.find(std::string("`") + u.inputs[k].name + "`: " + ScaleInfo(u.inputs[k].scale).name),
                std::string::npos)
          << row;
    }
    EXPECT_EQ(row.size() > 9 && row.substr(row.size() - 9) == "| never |", u.activity == nullptr) << row;
  }
}

// Every block of patch text in the language's documentation assembles, and passes the
// engine's checker when this build has all the units it uses.
TEST(PatchTextAssemble, DocumentationExamples) {
  std::ifstream file(MARROWFEN_SOURCE_DIR "/docs/patch-language.md");
  ASSERT_TRUE(file) << "docs/patch-language.md";
  std::stringstream content;
  content << file.rdbuf();
  const std::string doc = content.str();
  const std::string open = "```patch\n", close = "```\n";
  int examples = 0;
  for (size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at)) {
    at += open.size();
    size_t end = doc.find(close, at);
    ASSERT_NE(end, std::string::npos);
    const std::string text = doc.substr(at, end - at);
    SCOPED_TRACE(text);
    PatchData patch;
    std::string error;
    ASSERT_TRUE(AssemblePatchText(text, "example", false, patch, error)) << error;
    std::string problem = CheckPatch(patch);
    if (problem.find("not available in this build") == std::string::npos) { EXPECT_EQ(problem, ""); }
    examples += 1;
  }
  EXPECT_GE(examples, 2);
}

}  // namespace
