// The unit catalogue: for every type code the unit a NodeHeader with that code creates, the
// inputs and parameter words it reads, and its InitFn. The `process` and `init` columns are
// the ProcessTable and the InitTable that CreateNode reads; everything else is for the
// checker, the tools and the benchmarks.
#pragma once

#include <cstdint>

#include "core/unit_info.h"

extern const UnitInfo UnitTable[kUnitTypeCount];

inline bool UnitDefined(uint32_t type) { return type < kUnitTypeCount && UnitTable[type].name[0] != '\0'; }
inline bool UnitAvailable(uint32_t type) { return type < kUnitTypeCount && UnitTable[type].process != nullptr; }
