// The system's own allocation under the engine's blocks: calloc on Linux (the engine's standard
// allocator, app/platform/posix/system_memory.cpp), GlobalAlloc with zero-fill on Windows
// (app/platform/windows/system_memory.cpp). Hosts hand it to each engine they start.
#pragma once

#include "core/engine_state.h"

BlockAllocator SystemBlockAllocator();
