#include "engine/system_memory.h"

#include <cstdlib>

// calloc gives zero-filled, 16-byte aligned blocks on the 64-bit targets. With glibc the first
// large block (a delay ring) comes from fresh zero pages, but freeing it raises the allocator's
// mapping threshold, and later rings come from the heap, where calloc clears them (about 50 us
// for a ring). Measured per voice, that is cheaper than fresh pages, whose faults and unmapping
// cost more as soon as a voice writes more than about a tenth of a second into its ring.
void* SystemAllocZeroed(size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

void SystemFree(void* block) { std::free(block); }
