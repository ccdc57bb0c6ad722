// The unit catalogue: for every type code the unit a NodeHeader with that code creates, the
// inputs and parameter words it reads, and its InitFn. The `process` and `init` columns are
// the ProcessTable and the InitTable that CreateNode reads; everything else is for the
// checker, the tools and the benchmarks.
#pragma once

#include <cstdint>

#include "engine/node.h"

constexpr int kUnitTypeCount = 72;
constexpr int kAnyInputCount = -1;  // Sum: 0 to 16 inputs

// Checks a node's parameter words; returns null when they are runnable, otherwise what is
// wrong with them.
using ParamCheck = const char* (*)(const uint16_t* params);

struct UnitInfo {
  const char* name;       // empty for codes that name no unit
  ProcessFn process;      // null: no unit (or not in this build); such a Patch is refused
  InitFn init;            // null for most types
  int8_t inputs;          // inputs the unit reads, or kAnyInputCount
  uint8_t paramWords;     // parameter words the unit reads after its inputs
  uint8_t wordsRead;      // words it reads from `params` on (MonoSelect reads one more)
  ParamCheck checkParams; // null when every parameter value can be run
};

extern const UnitInfo UnitTable[kUnitTypeCount];

inline bool UnitDefined(uint32_t type) { return type < kUnitTypeCount && UnitTable[type].name[0] != '\0'; }
inline bool UnitAvailable(uint32_t type) { return type < kUnitTypeCount && UnitTable[type].process != nullptr; }
