// The patch checker refuses what the engine cannot run, naming the word and the rule.
#include <gtest/gtest.h>

#include <functional>

#include "core/graph.h"
#include "engine/patch_file.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {

// A small well-formed patch: root Multiply(strip mix, 1.0) plus a shared chain on strip 0.
PatchData Base(PatchBuilder& b) {
  // Strip 0 is Add(channel list 0, Negate(constant 0.5, 0.25)) with a multiplier of 1.0. The
  // refusal cases overwrite raw words of exactly this layout, so changing Base can move the words
  // they target.
  b.SetStrip(0, b.Node(kAddType, {b.ChannelList(0), b.Node(kNegateType, {b.Constant(0.5f, 0.25f)})}), b.Constant(1.0f));
  return b.Build();
}

// Records after the fixed block lie one after another (none of Base's has parameter words).
uint32_t FirstNodeOfType(const PatchData& p, uint32_t type) {
  // A record's length is its header plus one word per input. The walk stops at firstMonoWord and
  // returns 0 when no node of the type is found.
  for (uint32_t w = 67; w < p.firstMonoWord; w += 1 + HeaderInputCount(p.words[w])) {
    if (HeaderType(p.words[w]) == type) return w;
  }
  return 0;
}

// Each case is one named mutation of Base plus the word and phrase the refusal message must
// contain.
struct Refusal {
  const char* name;
  std::function<void(PatchData&)> mutate;
  uint32_t word;         // the word the message names (~0u: do not check)
  const char* contains;  // a phrase of the message
};

class PatchRefusals : public ::testing::TestWithParam<Refusal> {};

TEST(PatchCheck, AcceptsWellFormedPatches) {
  PatchBuilder b;
  EXPECT_EQ(CheckPatch(Base(b)), "");
}

// Every mutation must turn the accepted Base into a refused patch.
TEST_P(PatchRefusals, NamesTheWordAndTheRule) {
  const Refusal& r = GetParam();
  PatchBuilder b;
  PatchData p = Base(b);
  r.mutate(p);
  std::string error = CheckPatch(p);
  ASSERT_NE(error, "") << r.name;
  if (r.word != ~0u) {
    // rfind at position 0 succeeds only when the message begins with "word N:".
    EXPECT_EQ(error.rfind("word " + std::to_string(r.word) + ":", 0), 0u) << error;
  }
  EXPECT_NE(error.find(r.contains), std::string::npos) << error;
}

// Equal to the sentinel that skips the word check.
const uint32_t kAnyWord = ~0u;

// Each case breaks exactly one rule of an otherwise well-formed Base.
INSTANTIATE_TEST_SUITE_P(
    Checker, PatchRefusals,
    ::testing::Values(
        Refusal{"regions out of order", [](PatchData& p) { p.firstStereoWord = p.firstMonoWord - 2; }, 0, "out of order"},
        Refusal{"odd mono region", [](PatchData& p) { p.firstStereoWord += 1; p.words.push_back(0); p.words.push_back(0); p.words.push_back(0); }, kAnyWord, "mono constant region"},
        Refusal{"root with three inputs", [](PatchData& p) { p.words[0] = 0x8300; }, 0, "root"},
        Refusal{"strip of the wrong type", [](PatchData& p) { p.words[6] = 0x8200; }, 6, "strip"},
        Refusal{"list input not an instrument", [](PatchData& p) { p.words[51] = 0x8102; p.words[52] = 3; }, 52, "Instrument"},
        Refusal{"undefined type code", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType)] = 0x810B; }, kAnyWord, "names no unit"},
        Refusal{"type code beyond the table", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType)] = 0x8164; }, kAnyWord, "names no unit"},
        Refusal{"a Constant as a node record", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType)] = 0x8040; }, kAnyWord, "Constant"},
        Refusal{"wrong input count", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType)] = 0x822D; }, kAnyWord, "takes 1"},
        Refusal{"input inside a constant", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType) + 1] += 1; }, kAnyWord, "not its first word"},
        Refusal{"input beyond the patch", [](PatchData& p) { p.words[FirstNodeOfType(p, kNegateType) + 1] = 60000; }, kAnyWord, "beyond"},
        Refusal{"shared node taking a per-voice input",
                [](PatchData& p) { uint32_t n = FirstNodeOfType(p, kNegateType); p.words[n] &= 0x7FFF; }, kAnyWord, "per-voice"},
        Refusal{"strip not reachable", [](PatchData& p) { p.words[0] = 0x8200; p.words[1] = 3; p.words[2] = 3; }, 6, "not reachable"}));

// Behind the one-line message: the word and the message as a record, and a namer through
// which a host (the assembler) names the nodes in its own terms instead of by word.
TEST(PatchCheck, TheProblemRecordNamesNodesThroughTheNamer) {
  PatchBuilder b;
  PatchData p = Base(b);
  const uint32_t negate = FirstNodeOfType(p, kNegateType);
  p.words[negate] &= 0x7FFF;  // a per-voice Negate under the shared Add
  const PatchProblem plain = FindPatchProblem(p);
  ASSERT_TRUE(plain.found);
  // The one-line message is "word N: " followed by the problem's text.
  EXPECT_EQ(CheckPatch(p), "word " + std::to_string(plain.word) + ": " + plain.what);
  // With a namer, nodes appear in the namer's terms, and no "word " text remains in the message.
  const PatchProblem named = FindPatchProblem(p, [](uint32_t w) { return "node@" + std::to_string(w); });
  EXPECT_EQ(named.word, plain.word);
  EXPECT_NE(named.what.find("takes per-voice node@" + std::to_string(negate)), std::string::npos) << named.what;
  EXPECT_EQ(named.what.find("word "), std::string::npos) << named.what;
  PatchBuilder sound;
  EXPECT_FALSE(FindPatchProblem(Base(sound)).found);
}

TEST(PatchCheck, RefusesAPerVoiceInstrumentAndASharedTemplate) {
  // The per-voice template must be accepted and the shared one refused with a message about the
  // voice template.
  for (bool sharedTemplate : {false, true}) {
    PatchBuilder b;
    auto root = b.Node(kVoiceOutputType, {b.Constant(1.0f), b.Constant(1.0f), b.Constant(1.0f)}, {}, sharedTemplate);
    b.Instrument(0, root, b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f));
    PatchData p = b.Build();
    std::string error = CheckPatch(p);
    // GTEST_SKIP ends the whole test, including the remaining loop pass.
    if (error.find("not available") != std::string::npos) GTEST_SKIP() << "the Instrument is not in this build yet";
    EXPECT_EQ(error.empty(), !sharedTemplate) << error;
    if (sharedTemplate) {
      EXPECT_NE(error.find("voice template"), std::string::npos) << error;
    }
  }
}

TEST(PatchCheck, ASumOfMoreThan16InputsIsRefused) {
  PatchBuilder b;
  // Seventeen copies of one constant reference, one more than a Sum has room for.
  std::vector<PatchBuilder::Ref> inputs(17, b.Constant(1.0f));
  b.SetStrip(1, b.Node(kSumType, {b.ChannelList(1), b.Node(kSumType, inputs, {}, true)}), b.Constant(1.0f));
  std::string error = CheckPatch(b.Build());
  EXPECT_NE(error.find("room for 16"), std::string::npos) << error;
}

TEST(PatchFile, LayoutErrorsNameTheByte) {
  PatchBuilder b;
  std::vector<uint8_t> bytes = SerializePatch(Base(b));
  PatchData p;
  std::string error;
  EXPECT_TRUE(ParsePatchFile(bytes.data(), bytes.size(), p, error));
  // A file one byte short must be refused with the error naming byte 12.
  std::vector<uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(ParsePatchFile(shortFile.data(), shortFile.size(), p, error));
  EXPECT_EQ(error.rfind("byte 12:", 0), 0u) << error;
  bytes[0] = 'X';
  EXPECT_FALSE(ParsePatchFile(bytes.data(), bytes.size(), p, error));
  EXPECT_EQ(error.rfind("byte 0:", 0), 0u) << error;
  // A file that cannot be opened gives an error prefixed with its path.
  EXPECT_FALSE(LoadPatchFile("/nonexistent/x.patch", p, error));
  EXPECT_EQ(error.rfind("/nonexistent/x.patch: ", 0), 0u) << error;
}

}  // namespace
