// Recording and running evaluation plans (the records are in core/plan.h).
#pragma once

#include <cstdint>

#include "core/engine_state.h"
#include "core/node.h"
#include "core/plan.h"


// The unit's process and compute for a Node's parameter words (see UnitInfo::choose).
UnitFns UnitFnsOf(const Engine& engine, const Node* node);

// An upper bound on the steps of the plan of the subgraph below word `w`, from the Patch
// words alone: the same for every voice of a template. Uses the engine's walk scratch.
uint32_t PlanCapacity(Engine& engine, uint32_t w);
// The same bound for a Patch without an engine; `marks` and `stack` hold wordCount entries.
uint32_t PlanCapacity(const uint16_t* words, uint32_t firstMonoWord, const UnitInfo* unitTable, uint32_t w,
                      uint32_t* marks, uint32_t pass, uint32_t* stack);

// Marks the words below the input 0 of every TableRender reachable from word `w` (voice
// templates included): the Nodes that its private run evaluates, stamping them with clocks
// ahead of the sample in which it runs. Plans record the repeated pulls of those Nodes.
void MarkRestampable(Engine& engine, uint32_t w);

// Marks the words reachable from word `w` that lie on no cycle and that a single input of the
// whole graph names: a Node of such a word is pulled only by its one consumer, so a plan that
// reaches it from a plan root of that kind cannot find it evaluated before its segment starts,
// and no call inside its segment can pull it. Call after MarkRestampable.
void MarkAlonePulled(Engine& engine, uint32_t w);

// From now on every pull is made recursively, as if there were no plans: the reference that
// tests hold plans against. Voices started before keep their plans.
void DisablePlans(Engine& engine);

// Records the plan of pulling `node` into plan.steps (plan.capacity entries). Returns false,
// with plan.length 0, if the steps do not fit: the caller then pulls the node recursively.
// The caller runs the plan at most once for each clock, past a memo test of its own: a Node
// that only the plan can reach computes without one.
bool BuildPlan(Engine& engine, Node* node, Plan& plan);

// One sample of the plan: the same calls, in the same order, as pulling its node. The clock
// is read once: a call may move it (a TableRender's private run) but sets it back.
inline void RunPlan(Engine& engine, const Plan& plan) {
  const uint32_t clock = engine.sampleClock;
  const PlanStep* step = plan.steps;
  const PlanStep* end = step + plan.length;
  while (step < end) {
    if (step->skip != 0) {
      Node* node = step->node;
      if (node->lastClock == clock) {
        step += step->skip;
        continue;
      }
      node->lastClock = clock;
      // Only a memo step may stand without a run: a segment that goes on.
      if (step->run == nullptr) {
        ++step;
        continue;
      }
    }
    step->run(engine, step->node);
    ++step;
  }
}
