// Writes the placeholder piece's patch until the real piece's sources land in data/ (its song
// is composed by data/compose.py): an Instrument on channel 0 whose voices are
// coupled-form sine oscillators built from arithmetic units and feedback cycles, each struck
// by its trigger and shaped by a decay that speeds up when the key is released.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/patch_file.h"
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

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_placeholder OUT.patch\n");
    return 2;
  }
  PatchData patch = BuildPatch();
  std::string error = CheckPatch(patch);
  if (!error.empty()) {
    std::fprintf(stderr, "make_placeholder: patch: %s\n", error.c_str());
    return 1;
  }
  if (!WriteFile(argv[1], SerializePatch(patch))) {
    std::fprintf(stderr, "make_placeholder: cannot write the patch file\n");
    return 1;
  }
  return 0;
}
