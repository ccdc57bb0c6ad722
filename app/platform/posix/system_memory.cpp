/*
 * Hands back the engine's standard block allocator unchanged on POSIX.
 */
#include "app/platform/system_memory.h"

BlockAllocator SystemBlockAllocator() { return StandardBlockAllocator(); }
