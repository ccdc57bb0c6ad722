// The system allocation under AllocZeroed, provided by the platform layer: calloc on Linux
// (app/platform/posix/system_memory.cpp), GlobalAlloc with zero-fill on Windows
// (app/platform/windows/system_memory.cpp).
#pragma once

#include <cstddef>

// A zero-filled, 16-byte aligned block of at least `bytes` bytes (at least one), or null.
void* SystemAllocZeroed(size_t bytes);
// Gives a block from SystemAllocZeroed back to the system.
void SystemFree(void* block);
