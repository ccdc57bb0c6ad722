// The reference limit of node evaluation: BM_NodeEvaluation's graph of 1,000 Add, Multiply and
// Subtract nodes written out as straight-line compiled code, one statement per node in the
// order the nodes were made, each value in its own slot: no pull, no memo test, no call. The
// ratio of BM_NodeEvaluation's time per node to this one's is what driving the graph costs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/numerics.h"
#include "core/stereo.h"

namespace {

constexpr int kNodes = 1000;
constexpr int kConstants = kNodes + 1;

struct Operation {
  int kind;  // 0 Add, 1 Multiply, 2 Subtract: the benchmark graph's three types in turn
  int first, second;  // value slots: constants first, then node k at kConstants + k
};

// The same balanced tree as BM_NodeEvaluation builds: pairs of the level below, an odd one
// carried up as it is, until 1,000 nodes are made.
constexpr std::array<Operation, kNodes> MakeTree() {
  std::array<Operation, kNodes> tree{};
  std::vector<int> level;
  for (int i = 0; i < kConstants; ++i) level.push_back(i);
  int made = 0;
  while (made < kNodes) {
    std::vector<int> next;
    for (size_t i = 0; i + 1 < level.size() && made < kNodes; i += 2, ++made) {
      tree[made] = Operation{made % 3, level[i], level[i + 1]};
      next.push_back(kConstants + made);
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = next;
  }
  return tree;
}

constexpr std::array<Operation, kNodes> kTree = MakeTree();

template <int k>
inline void Apply(StereoPair* v) {
  constexpr Operation op = kTree[k];
  StereoPair a = v[op.first];
  StereoPair b = v[op.second];
  if constexpr (op.kind == 0) v[kConstants + k] = Add(a, b);
  if constexpr (op.kind == 1) v[kConstants + k] = Mul(a, b);
  if constexpr (op.kind == 2) v[kConstants + k] = Sub(a, b);
}

template <int... k>
void RunAll(StereoPair* v, std::integer_sequence<int, k...>) {
  (Apply<k>(v), ...);
}

void BM_NodeEvaluationStraightLine(benchmark::State& state) {
  std::vector<StereoPair> values(kConstants + kNodes);
  for (int i = 0; i < kConstants; ++i) values[i] = Splat(0.5 + 0.001 * (i % 13));
  RenderNumerics numerics;
  for (auto _ : state) {
    RunAll(values.data(), std::make_integer_sequence<int, kNodes>{});
    // Every sample reads the slots anew: nothing may be carried from one to the next.
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeEvaluationStraightLine);

}  // namespace
