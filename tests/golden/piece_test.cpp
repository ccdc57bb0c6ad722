// The piece built into the program, read as a musician's checklist: its patch passes the
// checker and puts the whole engine to work (every unit type, waveform, filter response and
// delay time scale, the effects the piece is built around), and its song has the shape of
// the piece (length, tick, channels with their roles, drum triggers, pitch bend).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/embedded_piece.h"
#include "engine/patch_file.h"
#include "engine/catalogue.h"
#include "core/unit_type.h"

namespace {
constexpr uint32_t kSharedBit = 0x8000;
constexpr uint32_t kTypeMask = 0x7F;
constexpr int kInputCountShift = 8;
constexpr uint32_t kInputCountMask = 0x7F;

// Type codes the checks below look into.
constexpr uint32_t kOscillator = 6, kUnison = 7, kNoise = 8, kBiquad = 9, kEcho = 33, kAllpass = 32,
                   kDelay = 51, kCompressor = 38, kSamplePlayer = 42, kBankWave = 52, kTableRender = 41;
constexpr uint16_t kPingPongBit = 0x80, kLoopBit = 0x08;

struct Record {
  uint32_t word;
  uint32_t type;
  std::vector<uint32_t> inputs;  // input words
  uint16_t param;                // first parameter word, 0 when there is none
};

// Every node record reachable from the root through inputs, the voice templates included
// (an Instrument's first input names its template).
std::map<uint32_t, Record> ReachableRecords(const PatchData& patch) {
  std::map<uint32_t, Record> records;
  std::vector<uint32_t> pending = {0};
  while (!pending.empty()) {
    uint32_t w = pending.back();
    pending.pop_back();
    if (w >= patch.firstMonoWord || records.count(w)) continue;
    uint16_t header = patch.words[w];
    Record r{w, header & kTypeMask, {}, 0};
    uint32_t n = (header >> kInputCountShift) & kInputCountMask;
    for (uint32_t i = 0; i < n; ++i) r.inputs.push_back(patch.words[w + 1 + i]);
    if (UnitTable[r.type].paramWords > 0) r.param = patch.words[w + 1 + n];
    records[w] = r;
    for (uint32_t input : r.inputs) pending.push_back(input);
  }
  return records;
}

float ConstantAt(const PatchData& patch, uint32_t word) {
  uint32_t bits = patch.words[word] | static_cast<uint32_t>(patch.words[word + 1]) << 16;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

PatchData EmbeddedPatchData() {
  EmbeddedBlob blob = EmbeddedPatch();
  PatchData patch;
  std::string error;
  EXPECT_TRUE(LoadPatchBytes(blob.data, blob.size, "the embedded patch", patch, error)) << error;
  return patch;
}
}  // namespace

TEST(Piece, ThePatchPassesTheCheckerAndUsesEveryUnitType) {
  PatchData patch = EmbeddedPatchData();
  ASSERT_EQ(CheckPatch(patch), "");
  auto records = ReachableRecords(patch);
  std::set<std::string> used;
  for (const auto& [word, r] : records) used.insert(UnitTable[r.type].name);
  for (uint32_t code = 0; code < kUnitTypeCount; ++code) {
    if (!UnitDefined(code) || code == kConstantType) continue;  // Constants live in their own region
    EXPECT_TRUE(used.count(UnitTable[code].name)) << UnitTable[code].name << " is not in the piece";
  }
}

TEST(Piece, ThePatchUsesEveryWaveformFilterResponseAndDelayTimeScale) {
  PatchData patch = EmbeddedPatchData();
  std::set<int> waveforms, biquadModes, delayModes;
  for (const auto& [word, r] : ReachableRecords(patch)) {
    if (r.type == kOscillator || r.type == kUnison) waveforms.insert(r.param & 0xFF);
    if (r.type == kBiquad) biquadModes.insert(r.param & 0xF);
    if (r.type == kDelay || r.type == kAllpass || r.type == kEcho) {
      int mode = r.param & 0xF;
      delayModes.insert(mode < 4 ? mode : 4);  // 4 to 15 all read the time in samples
    }
  }
  EXPECT_EQ(waveforms, (std::set<int>{0, 1, 2, 3, 5, 8}));          // sine ... random
  EXPECT_EQ(biquadModes, (std::set<int>{0, 1, 2, 4, 6, 7, 8}));     // every mode with a response
  EXPECT_EQ(delayModes, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST(Piece, ThePatchHasTheEffectsThePieceIsBuiltAround) {
  PatchData patch = EmbeddedPatchData();
  auto records = ReachableRecords(patch);
  auto typeOf = [&](uint32_t word) { return records.count(word) ? records[word].type : 64u; };
  bool pingPong = false, sideChain = false, bankLoop = false, tableLoop = false;
  std::set<float> colours;
  for (const auto& [word, r] : records) {
    if (r.type == kEcho && (r.param & kPingPongBit)) pingPong = true;
    if (r.type == kCompressor && r.inputs[0] != r.inputs[1]) sideChain = true;
    if (r.type == kSamplePlayer && (r.param & kLoopBit)) {
      bankLoop |= typeOf(r.inputs[0]) == kBankWave;
      tableLoop |= typeOf(r.inputs[0]) == kTableRender;
    }
    if (r.type == kNoise && r.inputs[0] >= patch.firstMonoWord && r.inputs[0] < patch.firstStereoWord) {
      colours.insert(ConstantAt(patch, r.inputs[0]));
    }
  }
  EXPECT_TRUE(pingPong) << "no ping-pong echo";
  EXPECT_TRUE(sideChain) << "no compressor listening to another signal";
  EXPECT_TRUE(bankLoop) << "no looped sample from the bank";
  EXPECT_TRUE(tableLoop) << "no looped TableRender";
  EXPECT_GE(colours.size(), 3u) << "noise in fewer than three colours";
}

namespace {
struct SongShape {
  float tempo = 0;
  uint32_t length = 0, samplesPerTick = 0;
  std::set<uint32_t> noteChannels, bendChannels, triggerChannels;
};

// Decodes the running-sum coded tracks and notes which channels play what.
SongShape ReadSongShape() {
  EmbeddedBlob blob = EmbeddedSong();
  SongShape shape;
  std::memcpy(&shape.tempo, blob.data, 4);
  std::memcpy(&shape.length, blob.data + 4, 4);
  std::memcpy(&shape.samplesPerTick, blob.data + 8, 4);
  uint32_t coded;
  std::memcpy(&coded, blob.data + 12, 4);
  std::vector<uint8_t> bytes(coded);
  uint8_t previous = 0;
  for (uint32_t i = 0; i < coded; ++i) previous = bytes[i] = static_cast<uint8_t>(blob.data[16 + i] + previous);
  for (size_t at = 0; at + 4 <= bytes.size();) {
    uint32_t header;
    std::memcpy(&header, &bytes[at], 4);
    uint32_t events = header & 0xFFFF, controller = (header >> 16) & 0xFF, kind = (header >> 24) & 0xF,
             channel = header >> 28;
    if (events > 0 && kind == 1) shape.noteChannels.insert(channel);
    if (events > 0 && kind == 3 && controller == 0) shape.bendChannels.insert(channel);
    if (events > 0 && kind == 3 && controller >= 112) shape.triggerChannels.insert(channel);
    at += 4 + 4 * size_t{events} + (kind == 1 ? events : 0);
  }
  return shape;
}
}  // namespace

TEST(Piece, TheSongHasTheShapeOfThePiece) {
  SongShape song = ReadSongShape();
  EXPECT_EQ(song.samplesPerTick, 64u);
  EXPECT_GE(song.length, 150u * 44100) << "shorter than two and a half minutes";
  EXPECT_LE(song.length, 240u * 44100) << "longer than four minutes";
  std::set<uint32_t> playing = song.noteChannels;
  playing.insert(song.triggerChannels.begin(), song.triggerChannels.end());
  EXPECT_GE(playing.size(), 8u) << "fewer than eight channels play";
  EXPECT_FALSE(song.triggerChannels.empty()) << "no drum triggers";
  EXPECT_FALSE(song.bendChannels.empty()) << "no pitch bend";
}
