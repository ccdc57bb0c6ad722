// Round trip of the patch text tools: any Patch the disassembler can write comes back word
// for word, whatever its layout, and the text it writes is stable.
#include <gtest/gtest.h>

#include <random>

#include "data/embedded_piece.h"
#include "tests/tools/patch_text_support.h"
#include "tools/common/patch_builder.h"
#include "tools/common/random_patch.h"
#include "tools/patch/unit_syntax.h"
#include "engine/catalogue.h"
#include "core/unit_type.h"

namespace {

using Ref = PatchBuilder::Ref;

TEST(PatchTextRoundTrip, EmbeddedPiece) {
  EmbeddedBlob blob = EmbeddedPatch();
  PatchData patch;
  std::string error;
  ASSERT_TRUE(ParsePatchFile(blob.data, blob.size, patch, error)) << error;
  ExpectRoundTrip(patch, "the embedded piece");
}

// One node of every unit of the catalogue, shared and in a voice, under every code, with
// parameter values that set every named field and some bits no field names.
TEST(PatchTextRoundTrip, EveryUnitType) {
  PatchBuilder b;
  std::vector<Ref> shared, voice;
  const Ref half = b.Constant(0.5f);
  const Ref pair = b.Constant(-0.25f, 0.75f);
  std::mt19937 random(7);
  for (uint32_t code = 0; code < kUnitTypeCount; ++code) {
    if (!UnitDefined(code) || code == kConstantType || code == kChannelStripType || code == kInstrumentType) continue;
    const UnitInfo& unit = UnitTable[code];
    for (bool isShared : {true, false}) {
      std::vector<Ref> inputs;
      int n = unit.inputs == kAnyInputCount ? 5 : unit.inputs;
      for (int k = 0; k < n; ++k) inputs.push_back(k % 2 ? pair : (isShared ? half : (voice.empty() ? half : voice.back())));
      std::vector<uint16_t> params;
      for (int k = 0; k < unit.wordsRead; ++k) params.push_back(static_cast<uint16_t>(random()));
      Ref node = b.Node(code, inputs, params, isShared);
      (isShared ? shared : voice).push_back(node);
    }
  }
  Ref output = b.Voice(kVoiceOutputType, {b.Node(kSumType, voice, {}, false), b.Constant(1.0f), voice.back()});
  b.Instrument(2, output, half, b.Constant(0.0f), shared.back(), 36, 59, 2);
  b.Instrument(2, output, pair, half, half, 60, 96, 0);
  b.SetOutput(b.Node(kSumType, shared, {}, true), b.Constant(0.9921875f));
  ExpectRoundTrip(b.Build(), "every unit");
}

// Three coupled sine oscillators whose nodes refer to themselves and to each other.
TEST(PatchTextRoundTrip, CyclesAndStereoConstants) {
  PatchBuilder b;
  Ref pulse = b.Node(kTriggerType, {b.Constant(1.0f)});
  std::vector<Ref> sines;
  for (float k : {0.031f, 0.039f, 0.047f}) {
    Ref x = b.Reserve(), y = b.Reserve();
    b.Define(x, kAddType, {b.Node(kAddType, {x, b.Node(kMultiplyType, {b.Constant(k), y})}), pulse});
    b.Define(y, kSubtractType, {y, b.Node(kMultiplyType, {b.Constant(k, -k), x})});
    sines.push_back(x);
  }
  Ref loop = b.Reserve();
  b.Define(loop, kMultiplyAliasType, {loop, b.Constant(0.5f, 0.25f)});
  sines.push_back(loop);
  b.SetStrip(5, b.Node(kSumAliasType, sines, {}, true), b.Constant(0.25f, 0.2f));
  ExpectRoundTrip(b.Build(), "cycles");
}

TEST(PatchTextRoundTrip, ConstantsOfEveryKind) {
  const std::vector<uint32_t> values = {Bits(0.0f), Bits(-0.0f), 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
                                        0x7F800001u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, Bits(0.99996f), Bits(1e-7f)};
  RawPatch p(1 + static_cast<uint32_t>(values.size()));
  const uint32_t f = p.firstFree();
  p[f] = static_cast<uint16_t>(0x8000 | values.size() << 8 | 2);
  for (size_t k = 0; k < values.size(); ++k) {
    p[f + 1 + static_cast<uint32_t>(k)] = k % 3 ? p.Mono(values[k]) : 0;
  }
  for (size_t k = 0; k < values.size(); k += 3) {
    p[f + 1 + static_cast<uint32_t>(k)] = p.Stereo(values[k], values[values.size() - 1 - k]);
  }
  ExpectRoundTrip(p.Build(), "constants");
}

// Layouts the assembler would never choose on its own.
TEST(PatchTextRoundTrip, OddLayouts) {
  {
    // Records in reverse order with words no record explains between them, a record that
    // nothing reaches, and a header the language cannot write as a node.
    RawPatch p(16);
    const uint32_t f = p.firstFree();
    uint16_t k = p.Mono(Bits(0.5f));
    p.Set(f, {0x8200, static_cast<uint16_t>(f + 10), static_cast<uint16_t>(f + 6)});  // Multiply(Add, @f+6)
    p.Set(f + 3, {0xBEEF, 0x0000, 0x1234});
    p.Set(f + 6, {0x8111, static_cast<uint16_t>(f + 6)});      // Add with one input: raw words
    p.Set(f + 10, {0x8211, static_cast<uint16_t>(f + 10), k});  // Add(itself, 0.5)
    p.Set(f + 13, {0x812D, k});                                  // Negate, unreferenced
    ExpectRoundTrip(p.Build(), "reverse order, gaps, unreferenced record");
  }
  {
    // Overlapping records: a BankWave whose parameter word is the header of a Negate, and a
    // MonoSelect of one parameter word whose selector's high half is the next header.
    RawPatch p(13);
    const uint32_t f = p.firstFree();
    uint16_t k = p.Mono(Bits(2.0f));
    p.Set(f, {0x8302, static_cast<uint16_t>(f + 4), static_cast<uint16_t>(f + 5), static_cast<uint16_t>(f + 10)});
    p.Set(f + 4, {0x8034, 0x812D, static_cast<uint16_t>(f + 7)});  // BankWave; Negate(MonoSelect)
    p.Set(f + 7, {0x8116, k, 0x0001, 0x8211, k, k});                 // MonoSelect(k); Add(k, k)
    ExpectRoundTrip(p.Build(), "overlapping records");
  }
  {
    // Parameter words that lie in the constant region: a BankWave at the last node word, a
    // TableRender just before it.
    RawPatch p(1);
    p.Set(p.firstFree(), {0x8034});
    ExpectRoundTrip(p.Build(), "BankWave parameter in the constants");
    RawPatch q(2);
    q.Set(q.firstFree(), {0x8129, q.One()});
    ExpectRoundTrip(q.Build(), "TableRender parameters in the constants");
  }
  {
    // Constants out of order, duplicated (each copy referred to), unreferenced, and
    // references into the middle of a constant and beyond the patch.
    RawPatch p(8);
    const uint32_t f = p.firstFree();
    uint16_t a = p.Mono(Bits(3.0f));
    uint16_t b = p.Mono(Bits(0.5f));
    uint16_t a2 = p.Mono(Bits(3.0f));
    p.Mono(Bits(7.0f));
    uint16_t s = p.Stereo(Bits(1.0f), Bits(2.0f));
    uint16_t s2 = p.Stereo(Bits(1.0f), Bits(2.0f));
    p.Set(f, {0x8602, b, a2, a, s2, static_cast<uint16_t>(s + 1), 0xFFF0});  // Sum
    ExpectRoundTrip(p.Build(), "constant pool");
  }
  {
    // Lists the channel blocks cannot imply: an Instrument on two channels, a list out of
    // word order, a list of the other Sum code; a strip whose signal is a per-voice node.
    RawPatch p(30, {2, 1, 0});
    const uint32_t f = p.firstFree();
    uint16_t zero = p.Mono(Bits(0.0f));
    const uint16_t inst1 = static_cast<uint16_t>(f), inst2 = static_cast<uint16_t>(f + 7);
    const uint16_t voice = static_cast<uint16_t>(f + 20);
    p.Set(voice, {0x0304, zero, zero, zero});  // VoiceOutput, per-voice
    p.Set(inst1, {0x8403, voice, zero, zero, zero, 0x7F00, 0x6000});
    p.Set(inst2, {0x8403, voice, zero, zero, zero, 0x3C30, 0x2000});
    p.Set(p.List(0) + 1, {inst2, inst1});
    p.Set(p.List(1) + 1, {inst1});
    p[p.List(2)] = 0x8015;
    p[ChannelStripWord(4) + 1] = voice;
    p[1] = static_cast<uint16_t>(f + 14);
    p.Set(f + 14, {0x8211, inst1, inst2});
    ExpectRoundTrip(p.Build(), "lists and strips");
  }
}

// Random graphs of random units with random layouts, gaps and references (many of them to
// no record): the strongest test of the fallbacks to raw forms.
TEST(PatchTextRoundTrip, RandomPatches) {
  std::mt19937 random(20240611);
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; code < kUnitTypeCount; ++code) {
    if (UnitSyntaxForCode(code) != nullptr) codes.push_back(code);
  }
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t nodeWords = 20 + random() % 200;
    RawPatch p(nodeWords);
    std::vector<uint16_t> constants;
    for (int k = 0, n = static_cast<int>(random() % 6); k < n; ++k) constants.push_back(p.Mono(random() % 4 ? Bits(static_cast<float>(random() % 5)) : random()));
    for (int k = 0, n = static_cast<int>(random() % 3); k < n; ++k) constants.push_back(p.Stereo(Bits(0.5f), random()));
    const uint32_t end = p.firstMono() + 2 * 8 + 4 * 4;
    std::vector<uint32_t> starts;
    for (uint32_t at = p.firstFree(); at < p.firstMono();) {
      starts.push_back(at);
      at += 1 + random() % 9;
    }
    auto reference = [&]() -> uint16_t {
      switch (random() % 4) {
        case 0: return constants.empty() ? 0 : constants[random() % constants.size()];
        case 1: return static_cast<uint16_t>(random() % end);
        default: return static_cast<uint16_t>(starts[random() % starts.size()]);
      }
    };
    for (uint32_t at = p.firstFree(); at < p.firstMono(); ++at) p[at] = static_cast<uint16_t>(random());
    for (uint32_t s : starts) {
      uint32_t code = codes[random() % codes.size()];
      const UnitSyntax* u = UnitSyntaxForCode(code);
      uint32_t n = u->variadic ? random() % 4 : static_cast<uint32_t>(u->inputCount);
      bool shared = code == kInstrumentType || random() % 3 != 0;
      if (s + 1 + n + static_cast<uint32_t>(u->paramWords) > p.firstMono()) continue;
      p[s] = static_cast<uint16_t>((shared ? 0x8000 : 0) | n << 8 | code);
      for (uint32_t k = 0; k < n; ++k) p[s + 1 + k] = reference();
    }
    p[1] = static_cast<uint16_t>(starts[random() % starts.size()]);
    for (int c = 0; c < kChannelCount; ++c) {
      if (random() % 2) p[ChannelStripWord(c) + 1] = reference();
    }
    ExpectRoundTrip(p.Build(), "random patch " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
}

// Random well-formed pieces of every unit this build has: their text comes back word for word
// and passes the assembler's checks as the patch passed the engine's.
TEST(PatchTextRoundTrip, RandomWellFormedPieces) {
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    RandomPiece piece = MakeRandomPiece(seed);
    ExpectRoundTrip(piece.patch, "random piece " + std::to_string(seed));
    std::string text, error;
    ASSERT_TRUE(DisassemblePatch(piece.patch, "piece.patch", text, error)) << error;
    PatchData checked;
    ASSERT_TRUE(AssemblePatchText(text, "piece.txt", true, checked, error)) << error;
  }
}

}  // namespace
