// Evaluation plans: the memoised pull of a subgraph written out once as a flat list of steps,
// so that a sample runs down a list instead of recursing through every input.
//
// A plan is the recursion's own order, recorded: walking the graph as the pulls would, each
// unit that evaluates all of its inputs unconditionally (it has a `compute`) becomes a memo
// step, the steps of its inputs, and its compute step. A memo step tests and stamps the Node
// as the unit's memo test does, and on a hit skips the whole segment, exactly as a pull that
// returns at once. A pull that finds its Node already walked adds nothing: that pull is a memo
// hit on every sample, cycles included. Every other unit (no memo test, or pulls that depend
// on what it computes) becomes one call of its ProcessFn at each of its pulls and keeps
// pulling its own inputs the recursive way. Constants add nothing.
#pragma once

#include <cstdint>

#include "core/unit_info.h"

struct Node;

struct PlanStep {
  Node* node;
  ProcessFn run;  // a compute or a ProcessFn; empty in a memo step whose segment goes on
  uint32_t skip;  // a memo step: the steps of its segment, itself included; 0 otherwise
};

struct Plan {
  PlanStep* steps;
  uint32_t length;
  uint32_t capacity;
};

// A frame of the walk that records a plan: a planned Node whose memo step stands at `open`.
struct PlanWalkFrame {
  Node* node;
  ProcessFn compute;
  uint32_t open;      // the memo step's index; in the first walk, the pulling calls before it
  int32_t next;       // the next of its pulls to walk
  uint32_t calls;     // its pulls that found a call (the first walk)
  uint32_t segments;  // its pulls that opened a planned segment (the first walk)
  bool alonePulled;   // it, and every frame that pulled down to it, can be pulled only here
};
