// Sample units: one SamplePlayer looping a rendered table with a crossfade, in nanoseconds per
// sample. The table is rendered before timing starts.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/node.h"
#include "core/numerics.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "units/samples.h"
#include "core/unit_type.h"

namespace {

constexpr uint32_t kTableEntries = 4096;
constexpr uint32_t kSamplesPerTick = 64;
constexpr uint32_t kSongLength = 1u << 30;  // never reached

PatchData LoopingPlayerPatch() {
  PatchBuilder b;
  PatchBuilder::Ref counter = b.Reserve();
  b.Define(counter, kAddType, {counter, b.Constant(0.001f)});
  const uint32_t parameter = kTableEntries << 12;
  PatchBuilder::Ref table = b.Node(kTableRenderType, {counter},
                                   {static_cast<uint16_t>(parameter & 0xFFFF), static_cast<uint16_t>(parameter >> 16)});
  // Start 0, pitch up a few semitones, forward, loop over the middle half, crossfade a quarter.
  PatchBuilder::Ref player =
      b.Node(kSamplePlayerType, {table, b.Constant(0.0f), b.Constant(0.03f), b.Constant(0.0f), b.Constant(0.25f),
                             b.Constant(0.75f), b.Constant(0.5f)},
             {kSamplePlayerLoopBit});
  b.SetOutput(player);
  return b.Build();
}

// The player alone: its inputs are constants and a TableRender that has rendered already, so
// each step is the SamplePlayer's own work (a control tick every 16th sample).
void Samples(benchmark::State& state) {
  PatchData patch = LoopingPlayerPatch();
  std::vector<uint8_t> song = BuildSong(120.0f, kSongLength, kSamplesPerTick, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(),
             nullptr, 0);
  Node* player = nullptr;
  for (uint32_t w = 0; w < patch.firstMonoWord; ++w) {
    if (engine.nodeTable[w] != nullptr && engine.nodeTable[w]->type == kSamplePlayerType) player = engine.nodeTable[w];
  }
  {
    RenderNumerics numerics;
    BeginRender(engine);
    RunTick(engine, 0, nullptr);  // renders the table and starts playing
    for (auto _ : state) {
      for (uint32_t k = 0; k < kSamplesPerTick; ++k) {
        engine.sampleClock += 1;
        player->process(engine, player);
      }
      benchmark::DoNotOptimize(player->out);
    }
  }
  ShutdownEngine(engine);
  // Seconds per sample of CPU time, printed with its SI prefix (34n is 34 ns); the unit's own
  // cost, with no graph around it to subtract.
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kSamplesPerTick),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Samples);

}  // namespace
