// The runtime Node record and the memoised pull that every unit's ProcessFn begins with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine_state.h"
#include "core/stereo.h"
#include "core/unit_info.h"

constexpr int kMaxInputs = 16;
constexpr int kStatePairs = 32;

// One per unit instance, always created zero-filled and 16-byte aligned.
struct alignas(16) Node {
  StereoPair out;          // the current output; for a Constant, its value
  ProcessFn process;       // fixed at creation from the unit table
  uint32_t lastClock;      // the engine's sampleClock at its last memo test that evaluated; 0 at creation
  InitFn init;             // may be empty; called once at creation
  void* buffer;            // per-type buffer from the InitFn, released with the Node
  const uint16_t* params;  // first parameter word, inside the Patch (not a copy)
  int32_t inputCount;      // n from the header; for a Constant 1 (mono) or 2 (stereo)
  uint32_t shared;         // 1 for shared Nodes and for released ones, 0 for live per-voice Nodes
  uint32_t wordIndex;      // word index of the Node's own record
  StereoPair activity;     // lane mask "still sounding", or unit state for some types
  StereoPair state[kStatePairs];  // type-specific state, laid out by each unit
  Node* inputs[kMaxInputs];       // in Patch order; empty where there is no Node
  uint32_t type;                  // type code 0-71
};

// A unit's typed view of its Node's state; the state record must fit the 32 StereoPairs.
template <typename State>
inline State& StateOf(Node* node) {
  static_assert(sizeof(State) <= sizeof(Node::state), "unit state does not fit the Node");
  static_assert(alignof(State) <= 16, "unit state needs more than 16-byte alignment");
  return *reinterpret_cast<State*>(node->state);
}

// The control tick: every 16th sample, starting with the first (SampleClock & 15 = 1). Read
// from the engine's clock, which a Node's lastClock equals whenever it computes: a plan may
// leave a Node that nothing else can pull without a stamp.
inline bool IsControlTick(const Engine& engine) { return (engine.sampleClock & 15) == 1; }

// The memo test: true when the Node already holds this sample's value. Otherwise it stamps
// the Node first, so that a cycle re-entering it sees last sample's output.
inline bool AlreadyEvaluated(const Engine& engine, Node* node) {
  if (node->lastClock == engine.sampleClock) return true;
  node->lastClock = engine.sampleClock;
  return false;
}

// A Constant's value was stored at creation and never changes: its ProcessFn does nothing.
void ProcessConstant(Engine& engine, Node* node);

// Evaluates an input; its value then stands in its `out`. Constants, a good part of every
// graph's inputs, are not called at all: the call would do nothing.
inline void Evaluate(Engine& engine, Node* input) {
  if (input->process != ProcessConstant) input->process(engine, input);
}

// Evaluates inputs 0 to count - 1 in that order.
inline void EvaluateInputs(Engine& engine, Node* node, int count) {
  // Unrolled where the count is known: each input's test then has a branch of its own.
#pragma GCC unroll 8
  for (int i = 0; i < count; ++i) Evaluate(engine, node->inputs[i]);
}

// Input i's output as it stands now. A unit reads its inputs only after it has evaluated all
// of those it evaluates this sample: evaluating a later input may change an earlier one's
// output (a TableRender's private run, a VoiceParameter reading a fresh scale), and the unit
// computes with what each input holds at the end, never with a copy taken on the way.
inline StereoPair In(const Node* node, int i) { return node->inputs[i]->out; }

// The standard ProcessFn around a unit's compute: the memo test, then inputs 0 to count - 1
// in that order, then the compute. Evaluation plans call the compute alone, after stepping
// through the same pulls themselves.
inline void PullThenCompute(Engine& engine, Node* node, int count, ProcessFn compute) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, count);
  compute(engine, node);
}

// The same as a ProcessFn of its own, for a unit whose compute is chosen per Node: one
// function per compute, with the compute called directly.
template <ProcessFn kCompute, int kInputs>
void PullThen(Engine& engine, Node* node) {
  PullThenCompute(engine, node, kInputs, kCompute);
}
