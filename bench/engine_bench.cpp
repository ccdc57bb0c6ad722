// The spine's costs: one node evaluation in a large arithmetic graph, and the real-time
// factor of rendering the embedded piece.
#include <benchmark/benchmark.h>

#include <memory>

#include <chrono>
#include <ctime>

#include "app/render_job.h"
#include "core/graph.h"
#include "core/numerics.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {
constexpr int kNodes = 1000;

// Renders ticks of a graph of 1,000 arithmetic nodes and reports the time per node.
void RunGraph(benchmark::State& state, const PatchData& patch) {
  std::vector<uint8_t> song = BuildSong(120.0f, 1u << 30, 64, {});
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  InitEngine(engine, song.data(), patch.words.data(), patch.firstMonoWord, patch.firstStereoWord, patch.wordCount(), nullptr, 0);
  {
    RenderNumerics numerics;
    BeginRender(engine);
    uint32_t position = 0;
    for (auto _ : state) position = RunTick(engine, position, nullptr);
  }
  // Nodes evaluated per sample: the 1,000 plus the root and its Sum (the strips sleep).
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 64 * (kNodes + 2),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ShutdownEngine(engine);
}

// A balanced tree of Add/Multiply/Subtract nodes over constants, as mixes and modulation
// networks are: every node pulls two inputs, the graph is ten levels deep.
void BM_NodeEvaluation(benchmark::State& state) {
  PatchBuilder b;
  const uint32_t types[] = {kAddType, kMultiplyType, kSubtractType};
  std::vector<PatchBuilder::Ref> level;
  for (int i = 0; i <= kNodes; ++i) level.push_back(b.Constant(0.5f + 0.001f * static_cast<float>(i % 13)));
  int made = 0;
  while (made < kNodes) {
    std::vector<PatchBuilder::Ref> next;
    for (size_t i = 0; i + 1 < level.size() && made < kNodes; i += 2, ++made) {
      next.push_back(b.Node(types[made % 3], {level[i], level[i + 1]}));
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = next;
  }
  b.SetOutput(level.front());
  RunGraph(state, b.Build());
}
BENCHMARK(BM_NodeEvaluation)->Unit(benchmark::kMicrosecond);

// The worst shape: one chain 1,000 nodes deep. Returns through more levels than the CPU's
// return predictor holds cost far more per node.
void BM_NodeEvaluationDeepChain(benchmark::State& state) {
  PatchBuilder b;
  PatchBuilder::Ref node = b.Constant(0.5f);
  const uint32_t types[] = {kAddType, kMultiplyType, kSubtractType};
  for (int i = 0; i < kNodes; ++i) node = b.Node(types[i % 3], {node, b.Constant(1.0f + 0.001f * static_cast<float>(i % 7))});
  b.SetOutput(node);
  RunGraph(state, b.Build());
}
BENCHMARK(BM_NodeEvaluationDeepChain)->Unit(benchmark::kMicrosecond);

// Seconds of audio per second of rendering, for the piece built into the program, played with
// the bank the program finds (gm.dls next to the executable). The machine may be shared, so
// the factor is also given per second of the process's CPU time.
void BM_RenderEmbeddedPiece(benchmark::State& state) {
  double audioSeconds = 0, renderSeconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    RenderJob job;
    std::string error, bankNote;
    if (!LoadEmbeddedPiece(job, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    LoadBank(job, "", true, bankNote);
    if (!PrepareEngine(job, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    StartRender(job, RenderHost{});
    WaitForRender(job);
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audioSeconds += job.songLength / 44100.0;
    ReleaseEngine(job);
  }
  state.counters["realtime_factor"] = audioSeconds / renderSeconds;
  state.counters["cpu_realtime_factor"] = audioSeconds / cpuSeconds;
}
BENCHMARK(BM_RenderEmbeddedPiece)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
