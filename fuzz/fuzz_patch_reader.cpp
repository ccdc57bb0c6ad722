// Patch files: whatever the checker accepts must run without a memory error.
#include <cstddef>
#include <memory>
#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchData patch;
  std::string error;
  if (!ParsePatchFile(data, size, patch, error)) return 0;
  if (!CheckPatch(patch).empty()) return 0;
  // A note on every channel wakes every strip; a few ticks exercise the graph.
  std::vector<SongTrack> tracks;
  for (uint32_t c = 0; c < 16; ++c) tracks.push_back({1, c, 0, {{0, 60, 100}, {1, 64, 90}}});
  std::vector<uint8_t> song = BuildSong(120.0f, 256, 64, tracks);
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t position = 0;
    for (int t = 0; t < 4; ++t) position = RunTick(engine, position, nullptr);
  }
  ShutdownEngine(engine);
  return 0;
}
