// What the engine knows of a unit type: its functions, and the inputs and parameter words a
// record of it holds. The catalogue (engine/catalogue.cpp) fills one entry per type code and
// hands the table to every engine it starts.
#pragma once

#include <cstdint>

struct Engine;
struct Node;

// A unit's work for one sample: evaluates what it needs and leaves its value in node->out.
using ProcessFn = void (*)(Engine& engine, Node* node);
// Runs once when a Node is created, before its inputs and parameters are set.
using InitFn = void (*)(Engine& engine, Node* node);

constexpr int kUnitTypeCount = 72;
constexpr int kAnyInputCount = -1;  // Sum: 0 to 16 inputs

// Checks a node's parameter words; returns null when they are runnable, otherwise what is
// wrong with them.
using ParamCheck = const char* (*)(const uint16_t* params);

// A unit's work split for evaluation plans: `process` is the whole memoised pull, `compute`
// what follows the pulls (null where the unit has no such split).
struct UnitFns {
  ProcessFn process;
  ProcessFn compute;
};

// Picks the functions for a node's parameter words once, when the node is built, so that the
// per-sample code does not test its flag and mode bits again.
using ProcessChoice = UnitFns (*)(const uint16_t* params);

struct UnitInfo {
  const char* name;       // empty for codes that name no unit
  ProcessFn process;      // null: no unit (or not in this build); such a Patch is refused
  InitFn init;            // null for most types
  int8_t inputs;          // inputs the unit reads, or kAnyInputCount
  uint8_t paramWords;     // parameter words the unit reads after its inputs
  uint8_t wordsRead;      // words it reads from `params` on (MonoSelect reads one more)
  ParamCheck checkParams; // null when every parameter value can be run
  ProcessFn compute;      // after the memo test and the pulls of all inputs in order (the last
                          // first where `inputs` is kAnyInputCount); null: the unit pulls its own
  ProcessChoice choose;   // null: `process` and `compute` serve every parameter value
  ProcessFn callSettled;  // `process` reading each input as soon as it has pulled it, for a plan
                          // that calls the unit whole and knows that no input's output can
                          // change once pulled; null: the plan calls `process`
  ProcessFn callOverStrips;  // `callSettled` where every input is a ChannelStrip: it makes no
                             // call to a sleeping strip; null: the plan calls `callSettled`
};
