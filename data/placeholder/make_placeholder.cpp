// Writes the placeholder piece (a patch file and a song file) until the real piece's sources
// land in data/: three coupled-form sine oscillators built from arithmetic units and feedback
// cycles, struck once and dying away, on channel 0.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"

namespace {
constexpr uint32_t kMultiply = 0, kSum = 2, kAdd = 17, kSubtract = 18, kTrigger = 39;
constexpr double kTwoPi = 6.283185307179586;

// x' = x + k y + pulse, y' = y - k x': a sine at k / 2 pi cycles per sample.
PatchBuilder::Ref Oscillator(PatchBuilder& b, double hz, PatchBuilder::Ref pulse) {
  auto k = b.Constant(static_cast<float>(kTwoPi * hz / 44100.0));
  auto x = b.Reserve();
  auto y = b.Reserve();
  b.Define(x, kAdd, {b.Node(kAdd, {x, b.Node(kMultiply, {k, y})}), pulse});
  b.Define(y, kSubtract, {y, b.Node(kMultiply, {k, x})});
  return x;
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
  PatchBuilder b;
  auto pulse = b.Node(kTrigger, {b.Constant(1.0f)});
  auto chord = b.Node(kSum, {Oscillator(b, 220.0, pulse), Oscillator(b, 277.18, pulse), Oscillator(b, 329.63, pulse)});
  auto decay = b.Reserve();
  b.Define(decay, kAdd, {b.Node(kMultiply, {decay, b.Constant(0.99996f)}), pulse});
  // The channel list stays in the strip's input: every list must be reachable from the root.
  b.SetStrip(0, b.Node(kSum, {b.ChannelList(0), b.Node(kMultiply, {chord, decay})}), b.Constant(0.25f, 0.2f));
  PatchData patch = b.Build();

  const uint32_t samplesPerTick = 64;
  SongTrack wake{1, 0, 0, {{0, 60, 100}}};
  std::vector<uint8_t> song = BuildSong(120.0f, 5 * 44100, samplesPerTick, {wake});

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
