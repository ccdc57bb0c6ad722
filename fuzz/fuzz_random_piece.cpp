// Well-formed random pieces steered by the fuzzer's bytes: every unit, voices, cycles, odd
// parameters. Whatever the checkers accept must render without a memory error.
#include <cstddef>
#include <memory>
#include <cstdint>
#include <cstring>

#include "core/graph.h"
#include "core/numerics.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "tools/common/random_patch.h"

namespace {
constexpr int kTicksRendered = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RandomDraws draws;
  draws.bytes = data;
  draws.size = size;
  RandomPiece piece = MakeRandomPiece(draws);
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, piece.song.data(), piece.patch.words.data(), piece.patch.firstMonoWord, piece.patch.firstStereoWord,
             piece.patch.wordCount(), nullptr, 0);
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t length = 0;
    std::memcpy(&length, piece.song.data() + 4, 4);
    // A few ticks reach every unit's process function and the first events; more only slow
    // the search.
    uint32_t position = 0;
    for (int tick = 0; tick < kTicksRendered && position < length; ++tick) position = RunTick(engine, position, nullptr);
  }
  ShutdownEngine(engine);
  return 0;
}
