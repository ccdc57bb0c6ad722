// A small Instrument on channel 0 whose voices can be watched: each voice outputs the sum of
// some of its VoiceParameter fields, and stays alive while its gate is up, rings on after the
// release, or lives for two samples only. Songs run 16 samples per tick unless told.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/graph.h"
#include "core/node.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace voice_rig {

// What keeps a voice alive.
enum class Hold {
  kGate,     // freed in the sample its note-off is taken up
  kRing,     // rings on about 1,024 samples after the release (a halving tail that flushes to 0)
  kTrigger,  // freed in its second sample, whatever its key does
};

struct Rig {
  int polyphonyShift = 3;
  Hold hold = Hold::kGate;
  // The voice's output: the sum of these VoiceParameter fields, each times its scale.
  std::vector<std::pair<uint32_t, float>> signal = {{kBentPitchType, 128.0f}};
  PatchBuilder::Ref pitchOffset;  // default: constant 0
  PatchBuilder::Ref glide;        // default: constant 0 (polyphonic)
};

inline PatchBuilder::Ref VoiceRoot(PatchBuilder& b, const Rig& rig) {
  std::vector<PatchBuilder::Ref> parts;
  for (auto [type, scale] : rig.signal) parts.push_back(b.Voice(type, {b.Constant(scale)}));
  PatchBuilder::Ref signal = parts.size() == 1 ? parts[0] : b.Node(kSumType, parts, {}, false);
  PatchBuilder::Ref one = b.Constant(1.0f);
  PatchBuilder::Ref alive = b.Voice(kGateType, {one});
  if (rig.hold == Hold::kRing) {
    PatchBuilder::Ref tail = b.Reserve();
    b.Define(tail, kAddType, {b.Voice(kMultiplyType, {tail, b.Constant(0.5f)}), alive}, {}, false);
    alive = tail;
  } else if (rig.hold == Hold::kTrigger) {
    alive = b.Voice(kVoiceTriggerType, {one});
  }
  return b.Voice(kVoiceOutputType, {signal, one, alive});
}

inline PatchBuilder::Ref AddInstrument(PatchBuilder& b, const Rig& rig) {
  PatchBuilder::Ref zero = b.Constant(0.0f);
  return b.Instrument(0, VoiceRoot(b, rig), rig.pitchOffset.valid() ? rig.pitchOffset : zero,
                      rig.glide.valid() ? rig.glide : zero, zero, 0, 127, rig.polyphonyShift);
}

inline PatchData Build(const Rig& rig) {
  PatchBuilder b;
  AddInstrument(b, rig);
  return b.Build();
}

// Channel 0's first Instrument.
inline Node* FirstInstrument(const Engine& engine) { return engine.nodeTable[kFirstChannelListWord]->inputs[0]; }

struct Note {
  uint32_t tick;
  uint8_t key;
};
inline SongTrack Ons(std::vector<Note> notes, uint8_t velocity = 100, uint32_t channel = 0) {
  SongTrack t{1, channel, 0, {}};
  for (Note n : notes) t.events.push_back({n.tick, n.key, velocity});
  return t;
}
inline SongTrack Offs(std::vector<Note> notes, uint32_t channel = 0) {
  SongTrack t{0, channel, 0, {}};
  for (Note n : notes) t.events.push_back({n.tick, n.key, 0});
  return t;
}
inline SongTrack Controller(uint32_t channel, uint32_t controller, std::vector<Note> values) {
  SongTrack t{3, channel, controller, {}};
  for (Note n : values) t.events.push_back({n.tick, n.key, 0});
  return t;
}
inline std::vector<uint8_t> Song(std::vector<SongTrack> tracks, uint32_t ticks, uint32_t samplesPerTick = 16) {
  return BuildSong(120.0f, ticks * samplesPerTick, samplesPerTick, tracks);
}

// The active voices in voiceOrder: "slot:key#serial ...".
inline std::string Describe(const VoiceTable& table) {
  std::string s;
  for (uint32_t i = 0; i < table.voiceCount; ++i) {
    const VoiceRecord& v = table.voices[table.voiceOrder[i]];
    if (!s.empty()) s += ' ';
    s += std::to_string(table.voiceOrder[i]) + ':' + std::to_string(v.key) + '#' + std::to_string(v.serial);
  }
  return s;
}

}  // namespace voice_rig
