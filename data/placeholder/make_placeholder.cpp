// Writes the placeholder piece (a patch file and a song file) until the real piece's sources
// land in data/: a short melody on channel 0, played by an Instrument whose voices are
// coupled-form sine oscillators built from arithmetic units and feedback cycles, each struck
// by its trigger and shaped by a decay that speeds up when the key is released.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"

namespace {
constexpr uint32_t kMultiply = 0, kVoiceOutput = 4, kAdd = 17, kSubtract = 18, kMaximum = 48;
constexpr uint32_t kBentFrequency = 65, kVelocity = 67, kTrigger = 68, kGate = 69;
constexpr float kTwoPi = 6.2831855f;
constexpr int kPolyphonyShift = 2;  // 16 voices

using Ref = PatchBuilder::Ref;

// x' = x + k y + strike, y' = y - k x': a sine at k / 2 pi cycles per sample, k taken from the
// voice's frequency.
Ref VoiceOscillator(PatchBuilder& b, Ref strike) {
  Ref k = b.Voice(kBentFrequency, {b.Constant(kTwoPi)});
  Ref x = b.Reserve();
  Ref y = b.Reserve();
  b.Define(x, kAdd, {b.Voice(kAdd, {x, b.Voice(kMultiply, {k, y})}), strike}, {}, false);
  b.Define(y, kSubtract, {y, b.Voice(kMultiply, {k, x})}, {}, false);
  return x;
}

// Starts at 1 with the trigger and falls by a factor per sample: slowly while the key is held,
// fast after the release.
Ref VoiceDecay(PatchBuilder& b, Ref strike, Ref gate) {
  Ref factor = b.Voice(kAdd, {b.Constant(0.999f), b.Voice(kMultiply, {gate, b.Constant(0.00098f)})});
  Ref level = b.Reserve();
  b.Define(level, kAdd, {b.Voice(kMultiply, {level, factor}), strike}, {}, false);
  return level;
}

PatchData BuildPatch() {
  PatchBuilder b;
  Ref one = b.Constant(1.0f);
  Ref strike = b.Voice(kTrigger, {one});
  Ref gate = b.Voice(kGate, {one});
  Ref decay = VoiceDecay(b, strike, gate);
  Ref tone = b.Voice(kMultiply, {VoiceOscillator(b, strike), decay});
  // The voice ends (its Nodes are freed) once the decay has fallen below the floor.
  Ref sounding = b.Voice(kMaximum, {b.Voice(kSubtract, {decay, b.Constant(0.0005f)}), b.Constant(0.0f)});
  Ref voice = b.Voice(kVoiceOutput, {tone, b.Voice(kVelocity, {b.Constant(0.5f)}), sounding});
  Ref zero = b.Constant(0.0f);
  b.Instrument(0, voice, zero, zero, zero, 0, 127, kPolyphonyShift);
  b.SetStrip(0, b.ChannelList(0), b.Constant(0.25f, 0.2f));
  return b.Build();
}

std::vector<uint8_t> BuildMelody() {
  const uint32_t samplesPerTick = 64;
  const uint32_t step = 172;  // ticks: about a quarter of a second
  const uint8_t melody[] = {60, 64, 67, 72, 71, 67, 65, 62};
  SongTrack ons{1, 0, 0, {}};
  SongTrack offs{0, 0, 0, {}};
  uint32_t tick = 0;
  for (uint8_t key : melody) {
    ons.events.push_back({tick, key, 96});
    offs.events.push_back({tick + step - 20, key, 0});
    tick += step;
  }
  // A closing chord, held for a second and a half.
  for (uint8_t key : {60, 64, 67, 72}) ons.events.push_back({tick, key, 80});
  for (uint8_t key : {60, 64, 67, 72}) offs.events.push_back({tick + 6 * step, key, 0});
  return BuildSong(120.0f, 5 * 44100, samplesPerTick, {ons, offs});
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_placeholder OUT.patch OUT.song\n");
    return 2;
  }
  PatchData patch = BuildPatch();
  std::vector<uint8_t> song = BuildMelody();
  std::string error = CheckPatch(patch);
  if (!error.empty()) {
    std::fprintf(stderr, "make_placeholder: patch: %s\n", error.c_str());
    return 1;
  }
  if (!WriteFile(argv[1], SerializePatch(patch)) || !WriteFile(argv[2], song)) {
    std::fprintf(stderr, "make_placeholder: cannot write the output files\n");
    return 1;
  }
  return 0;
}
