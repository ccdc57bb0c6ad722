/*
 * Builds random patch and song pairs from a draw source that uses caller-supplied bytes two at a
 * time and then steps a 64-bit xorshift state. MakePatch reserves all shared nodes before defining
 * any, so any node can feed any other or itself. It then adds zero to three instruments with voice
 * templates, a heard mix and some random strip gains. MakeSong lays up to seven tracks on a
 * randomly chosen tick size. MakeRandomPiece regenerates each part until CheckPatch or CheckSong
 * accepts it, and equal draw state yields the same piece.
 */
#include "tools/common/random_patch.h"

#include <cstring>

#include "core/graph.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "engine/catalogue.h"
#include "core/unit_type.h"

namespace {
using Ref = PatchBuilder::Ref;


// Types eligible for random nodes: available units other than strips, instruments, constants and
// the voice parameter range.
bool SharedKind(uint32_t type) {
  return UnitAvailable(type) && type != kChannelStripType && type != kInstrumentType && type != kConstantType &&
         !(type >= kFirstVoiceParameterType && type <= kLastVoiceParameterType);
}

float RandomConstant(RandomDraws& d) {
  static const float palette[] = {0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 0.75f, 2.0f, 0.001f, 1e-6f, 0.25f,
                                  0.1f, 100.0f, 0.03f, 0.9f, 1.1f, -0.3f, 60.0f, 4410.0f, 0.49f, 0.51f};
  if (d.Chance(70)) return palette[d.Below(sizeof palette / sizeof palette[0])];
  return static_cast<float>(static_cast<int32_t>(d.Below(4001)) - 2000) / 1000.0f;
}

// A stereo pair when Chance(20) holds; both forms go through the builder's pool, so repeats reuse
// entries.
Ref ConstantRef(PatchBuilder& b, RandomDraws& d) {
  if (d.Chance(20)) return b.Constant(RandomConstant(d), RandomConstant(d));
  return b.Constant(RandomConstant(d));
}

// Parameter words that mostly hold sensible fields and sometimes stray into odd ones.
std::vector<uint16_t> RandomParams(uint32_t type, RandomDraws& d) {
  // The listed types get words built from bounded fields. Every other type gets as many fully
  // random words as its unit table entry says.
  auto word = [&] { return static_cast<uint16_t>(d.Below(65536)); };
  switch (type) {
    case 6: {
      static const uint16_t waves[] = {0, 1, 2, 3, 5, 8};
      return {static_cast<uint16_t>(waves[d.Below(6)] | (d.Below(8) << 8) | (d.Chance(30) ? 0x800 : 0))};
    }
    case 7: {
      static const uint16_t waves[] = {0, 1, 2, 3, 5, 8};
      return {static_cast<uint16_t>(waves[d.Below(6)] | (d.Below(7) << 8) | (d.Below(4) << 11))};
    }
    case 5: return {static_cast<uint16_t>(d.Below(256))};
    case 9: return {static_cast<uint16_t>(d.Below(9) | (d.Below(4) << 6) | (d.Below(4) << 8))};
    case 43: return {static_cast<uint16_t>(d.Below(16) | (d.Below(4) << 6) | (d.Below(3) << 8))};
    case 32: case 33: case 51: return {static_cast<uint16_t>(d.Below(16) | (d.Chance(40) ? 0x80 : 0))};
    case kTableRenderType: {
      // A value below 3000 shifted to bit 12 plus one below 4096 in the low 12 bits, split into
      // two words.
      uint32_t value = (d.Below(3000)) << 12 | d.Below(4096);
      return {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
    }
    case kSamplePlayerType: return {static_cast<uint16_t>(d.Chance(60) ? 8 : d.Below(16))};
    case kBankWaveType: return {static_cast<uint16_t>(d.Below(600))};
    case 29: return {static_cast<uint16_t>(d.Below(2048))};
    case 22: return {static_cast<uint16_t>(d.Chance(50) ? 0 : word())};
    default: break;
  }
  std::vector<uint16_t> params;
  for (int i = 0; i < UnitTable[type].paramWords; ++i) params.push_back(word());
  return params;
}

struct Draft {
  PatchBuilder b;
  std::vector<Ref> shared;      // shared nodes, some defined late (forward references, cycles)
  std::vector<uint32_t> sharedTypes;
  std::vector<int> instrumentChannels;
};

// A roll below 35, or having no candidates, gives a constant. With voice nodes, a roll below 75
// picks one of them. Otherwise a shared node is picked, falling back to a constant when there are
// none.
Ref InputFor(Draft& g, RandomDraws& d, const std::vector<Ref>& voiceNodes) {
  uint32_t roll = d.Below(100);
  if (roll < 35 || (g.shared.empty() && voiceNodes.empty())) return ConstantRef(g.b, d);
  if (!voiceNodes.empty() && roll < 75) return voiceNodes[d.Below(static_cast<uint32_t>(voiceNodes.size()))];
  if (g.shared.empty()) return ConstantRef(g.b, d);
  return g.shared[d.Below(static_cast<uint32_t>(g.shared.size()))];
}

// Takes the first shared table-like node for which Chance(50) holds. Failing that, it creates a
// new shared bank-wave node with a parameter below 4.
Ref TableSource(Draft& g, RandomDraws& d, const std::vector<Ref>& voiceNodes) {
  for (size_t i = 0; i < g.shared.size(); ++i) {
    uint32_t t = g.sharedTypes[i];
    if ((t == kTableRenderType || t == kBankWaveType || t == kSamplePlayerType) && d.Chance(50)) return g.shared[i];
  }
  (void)voiceNodes;
  return g.b.Node(kBankWaveType, {}, {static_cast<uint16_t>(d.Below(4))}, true);
}

void DefineNode(Draft& g, RandomDraws& d, Ref node, uint32_t type, bool shared, const std::vector<Ref>& voiceNodes) {
  // Variable-input types get 0-5 inputs and fixed types get exactly their table count. Shared
  // nodes are offered no voice nodes, so they never take per-voice inputs.
  int n = UnitTable[type].inputs == kAnyInputCount ? static_cast<int>(d.Below(6)) : UnitTable[type].inputs;
  std::vector<Ref> inputs;
  for (int i = 0; i < n; ++i) {
    if (type == kSamplePlayerType && i == 0) {
      inputs.push_back(TableSource(g, d, voiceNodes));
    } else {
      inputs.push_back(InputFor(g, d, shared ? std::vector<Ref>{} : voiceNodes));
    }
  }
  // Fills in the reserved record, overwriting its placeholder.
  g.b.Define(node, type, inputs, RandomParams(type, d), shared);
}

std::vector<uint32_t> SharedTypes() {
  std::vector<uint32_t> types;
  for (uint32_t t = 0; t < static_cast<uint32_t>(kUnitTypeCount); ++t) {
    if (SharedKind(t)) types.push_back(t);
  }
  return types;
}

PatchData MakePatch(RandomDraws& d) {
  Draft g;
  static const std::vector<uint32_t> types = SharedTypes();
  // 2 to 25 shared nodes, reserved first so that inputs may refer to later nodes or to the node
  // itself.
  const uint32_t sharedCount = 2 + d.Below(24);
  for (uint32_t i = 0; i < sharedCount; ++i) {
    g.shared.push_back(g.b.Reserve());
    g.sharedTypes.push_back(types[d.Below(static_cast<uint32_t>(types.size()))]);
  }
  for (uint32_t i = 0; i < sharedCount; ++i) DefineNode(g, d, g.shared[i], g.sharedTypes[i], true, {});

  // Zero to three instruments, and none unless UnitAvailable(3).
  const uint32_t instruments = UnitAvailable(3) ? d.Below(4) : 0;
  for (uint32_t k = 0; k < instruments; ++k) {
    std::vector<Ref> voice;
    const uint32_t size = 1 + d.Below(7);
    for (uint32_t i = 0; i < size; ++i) voice.push_back(g.b.Reserve());
    std::vector<uint32_t> voiceTypes(size);
    for (uint32_t i = 0; i < size; ++i) {
      bool parameter = d.Chance(30);
      // When Chance(30) holds, a node is one of six types from kFirstVoiceParameterType; otherwise
      // it takes a shared-kind type. All voice nodes are reserved first, so they may feed each
      // other in any order.
      voiceTypes[i] = parameter ? kFirstVoiceParameterType + d.Below(6) : types[d.Below(static_cast<uint32_t>(types.size()))];
    }
    for (uint32_t i = 0; i < size; ++i) DefineNode(g, d, voice[i], voiceTypes[i], false, voice);
    // The root reports the voice's activity: gated by its gate, or by a random node.
    Ref gate = d.Chance(60) ? g.b.Voice(kGateType, {g.b.Constant(1.0f)}) : voice[d.Below(size)];
    Ref root = g.b.Voice(kVoiceOutputType, {voice[d.Below(size)], ConstantRef(g.b, d), gate});
    int channel = static_cast<int>(d.Below(16));
    int low = static_cast<int>(d.Below(100));
    // High ranges from low to 127. For low 99, Below(29) gives 0-28, so high falls in 99-127.
    int high = low + static_cast<int>(d.Below(static_cast<uint32_t>(128 - low)));
    Ref pitch = d.Chance(70) ? g.b.Constant(0.0f) : InputFor(g, d, {});
    Ref glide = d.Chance(70) ? g.b.Constant(0.0f) : ConstantRef(g.b, d);
    g.b.Instrument(channel, root, pitch, glide, d.Chance(50) ? g.b.Constant(0.0f) : InputFor(g, d, {}), low, high,
                   static_cast<int>(d.Below(4)));
    g.instrumentChannels.push_back(channel);
  }
  // Some shared nodes are heard beside the channels.
  std::vector<Ref> heard;
  for (uint32_t i = 0; i < sharedCount; ++i) {
    if (d.Chance(40)) heard.push_back(g.shared[i]);
  }
  // At most 15 heard nodes plus a zero constant, so the Sum has 1-16 inputs and is never empty.
  if (heard.size() > 15) heard.resize(15);
  heard.push_back(g.b.Constant(0.0f));
  g.b.SetOutput(g.b.Node(kSumType, heard, {}, true), ConstantRef(g.b, d));
  for (int c = 0; c < 16; ++c) {
    if (d.Chance(30)) g.b.SetStrip(c, g.b.ChannelList(c), ConstantRef(g.b, d));
  }
  return g.b.Build();
}

std::vector<uint8_t> MakeSong(RandomDraws& d) {
  // 64 is listed twice, so it is drawn twice as often as each other tick size.
  static const uint32_t ticks[] = {64, 64, 16, 1, 7, 100, 32};
  const uint32_t samplesPerTick = ticks[d.Below(7)];
  const uint32_t length = d.Below(20000);
  const float tempo = 40.0f + static_cast<float>(d.Below(200));
  std::vector<SongTrack> tracks;
  const uint32_t trackCount = d.Below(8);
  // Each step is 0 to lastTick/8+1, so ticks never decrease and may repeat. Length 6400 at 64
  // samples per tick gives lastTick 102 and steps of 0-13.
  const uint32_t lastTick = length / samplesPerTick + 2;
  for (uint32_t t = 0; t < trackCount; ++t) {
    SongTrack track;
    uint32_t roll = d.Below(3);
    // Roll 0 gives kind 1, roll 1 kind 0 and roll 2 kind 3. Only kind 3 gets a controller, 112-127
    // when Chance(40) holds, and values up to 255 instead of below 128.
    track.kind = roll == 0 ? 1 : roll == 1 ? 0 : 3;
    track.channel = d.Below(16);
    track.controller = track.kind == 3 ? (d.Chance(40) ? 112 + d.Below(16) : d.Below(128)) : 0;
    uint32_t tick = 0;
    const uint32_t events = d.Below(40);
    for (uint32_t e = 0; e < events; ++e) {
      tick += d.Below(lastTick / 8 + 2);
      uint8_t value = static_cast<uint8_t>(track.kind == 3 ? d.Below(256) : d.Below(128));
      track.events.push_back({tick, value, static_cast<uint8_t>(d.Below(128))});
    }
    tracks.push_back(track);
  }
  return BuildSong(tempo, length, samplesPerTick, tracks);
}
}  // namespace

// Takes two bytes, low byte first, while at least two remain, so raw is at most 65535. After that
// it takes bits 16-47 of the state after one xorshift step. A bound of 0 or 1 still consumes a
// draw and returns 0.
uint32_t RandomDraws::Below(uint32_t bound) {
  uint32_t raw;
  if (used + 2 <= size) {
    raw = static_cast<uint32_t>(bytes[used]) | static_cast<uint32_t>(bytes[used + 1]) << 8;
    used += 2;
  } else {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    raw = static_cast<uint32_t>(state >> 16);
  }
  return bound <= 1 ? 0 : raw % bound;
}

RandomPiece MakeRandomPiece(RandomDraws& draws) {
  RandomPiece piece;
  // Each rejected patch consumes further draws, so retries continue the same sequence.
  for (int attempt = 0;; ++attempt) {
    piece.patch = MakePatch(draws);
    if (CheckPatch(piece.patch).empty()) break;
  }
  // The song is redrawn the same way until CheckSong returns no message.
  do {
    piece.song = MakeSong(draws);
  } while (!CheckSong(piece.song.data(), piece.song.size()).empty());
  return piece;
}

RandomPiece MakeRandomPiece(uint64_t seed) {
  RandomDraws draws;
  // The seed is multiplied by a fixed odd constant to form the generator state.
  draws.state = seed * 0x9E3779B97F4A7C15u;
  return MakeRandomPiece(draws);
}
