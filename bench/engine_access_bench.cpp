// What it costs a unit to reach its engine's state (the clock of the memo test, first of all),
// measured on a model of BM_NodeEvaluation's graph: 1,000 two-input nodes in a balanced tree,
// each evaluated with the memo test and the pull of its inputs. The four ways:
//   parameter     the engine is an argument of every ProcessFn (what the engine does)
//   node pointer  every Node holds a pointer to its engine
//   thread_local  a per-thread pointer set for the duration of a tick
//   global        one process-wide clock (how the engine worked before it had a record)
#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kNodes = 1000;
constexpr int kSamplesPerTick = 64;

struct Clock {
  uint32_t sampleClock = 1;
};

struct alignas(16) ModelNode {
  __m128d out;
  void (*processWithEngine)(Clock&, ModelNode*);
  void (*process)(ModelNode*);
  uint32_t lastClock;
  Clock* engine;
  ModelNode* inputs[2];
};

uint32_t globalClock = 1;
thread_local Clock* tickEngine = nullptr;

inline void Add(ModelNode* node) { node->out = _mm_add_pd(node->inputs[0]->out, node->inputs[1]->out); }

void ByParameter(Clock& engine, ModelNode* node) {
  if (node->lastClock == engine.sampleClock) return;
  node->lastClock = engine.sampleClock;
  for (ModelNode* input : node->inputs) {
    if (input->processWithEngine != nullptr) input->processWithEngine(engine, input);
  }
  Add(node);
}

void ByNodePointer(ModelNode* node) {
  if (node->lastClock == node->engine->sampleClock) return;
  node->lastClock = node->engine->sampleClock;
  for (ModelNode* input : node->inputs) {
    if (input->process != nullptr) input->process(input);
  }
  Add(node);
}

void ByThreadLocal(ModelNode* node) {
  if (node->lastClock == tickEngine->sampleClock) return;
  node->lastClock = tickEngine->sampleClock;
  for (ModelNode* input : node->inputs) {
    if (input->process != nullptr) input->process(input);
  }
  Add(node);
}

void ByGlobal(ModelNode* node) {
  if (node->lastClock == globalClock) return;
  node->lastClock = globalClock;
  for (ModelNode* input : node->inputs) {
    if (input->process != nullptr) input->process(input);
  }
  Add(node);
}

enum class Access { kParameter, kNodePointer, kThreadLocal, kGlobal };

// Leaves (constants: no ProcessFn) and kNodes tree nodes, the root last.
std::vector<std::unique_ptr<ModelNode>> BuildTree(Clock& engine, Access access) {
  std::vector<std::unique_ptr<ModelNode>> nodes;
  std::vector<ModelNode*> level;
  for (int i = 0; i <= kNodes; ++i) {
    nodes.push_back(std::make_unique<ModelNode>());
    nodes.back()->out = _mm_set1_pd(0.5 + 0.001 * (i % 13));
    level.push_back(nodes.back().get());
  }
  int made = 0;
  while (made < kNodes) {
    std::vector<ModelNode*> next;
    for (size_t i = 0; i + 1 < level.size() && made < kNodes; i += 2, ++made) {
      nodes.push_back(std::make_unique<ModelNode>());
      ModelNode* node = nodes.back().get();
      node->inputs[0] = level[i];
      node->inputs[1] = level[i + 1];
      node->engine = &engine;
      switch (access) {
        case Access::kParameter: node->processWithEngine = ByParameter; break;
        case Access::kNodePointer: node->process = ByNodePointer; break;
        case Access::kThreadLocal: node->process = ByThreadLocal; break;
        case Access::kGlobal: node->process = ByGlobal; break;
      }
      next.push_back(node);
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = next;
  }
  return nodes;
}

void RunModel(benchmark::State& state, Access access) {
  Clock engine;
  auto nodes = BuildTree(engine, access);
  ModelNode* root = nodes.back().get();
  for (auto _ : state) {
    tickEngine = &engine;
    for (int i = 0; i < kSamplesPerTick; ++i) {
      if (access == Access::kParameter) {
        root->processWithEngine(engine, root);
      } else {
        root->process(root);
      }
      benchmark::DoNotOptimize(root->out);
      engine.sampleClock += 1;
      globalClock += 1;
    }
  }
  state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSamplesPerTick * kNodes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineAccessParameter(benchmark::State& state) { RunModel(state, Access::kParameter); }
void BM_EngineAccessNodePointer(benchmark::State& state) { RunModel(state, Access::kNodePointer); }
void BM_EngineAccessThreadLocal(benchmark::State& state) { RunModel(state, Access::kThreadLocal); }
void BM_EngineAccessGlobal(benchmark::State& state) { RunModel(state, Access::kGlobal); }

}  // namespace

BENCHMARK(BM_EngineAccessParameter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAccessNodePointer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAccessThreadLocal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAccessGlobal)->Unit(benchmark::kMicrosecond);
