// Song files: whatever the checker accepts must scan and route without a memory error.
#include <cstddef>
#include <memory>
#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/numerics.h"
#include "engine/patch_file.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckSong(data, size).empty()) return 0;
  std::vector<uint8_t> song(data, data + size);
  static const PatchData patch = [] {
    PatchBuilder b;
    return b.Build();
  }();
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t position = 0;
    const uint32_t length = ReadSongHeader(song.data()).length;
    while (position < length && position < 8192) position = RunTick(engine, position, nullptr);
  }
  ShutdownEngine(engine);
  return 0;
}
