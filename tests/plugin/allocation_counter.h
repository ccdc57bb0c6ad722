// Counts the system allocations and frees that one thread makes while it is watched: the test
// host watches its calls of run() and work_response(), which must make none.
#pragma once

#include <cstddef>

// Whether this build can count (not under AddressSanitizer, which owns malloc).
bool AllocationCounterWorks();

class WatchAllocations {
 public:
  WatchAllocations();
  ~WatchAllocations();
  WatchAllocations(const WatchAllocations&) = delete;
  WatchAllocations& operator=(const WatchAllocations&) = delete;
};

// Allocations and frees seen while watched, since the process began.
size_t WatchedAllocations();
