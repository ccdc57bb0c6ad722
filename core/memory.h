// Node memory: zeroed, 16-byte aligned blocks from the engine's allocator, freed at the end of
// the tick in which they were released, so that a voice released mid-tick stays readable until
// the tick ends.
#pragma once

#include <cstddef>

struct Engine;
struct Node;

// A zeroed block of at least `size` bytes, 16-byte aligned. If the allocator cannot provide
// it, the process's out-of-memory handler runs and this call does not return.
void* AllocZeroed(Engine& engine, size_t size);

// The same block with whatever its memory held before (zeroed where the allocator has no
// uncleared kind). Only for a buffer whose unit reads nothing it has not written or cleared.
void* AllocUncleared(Engine& engine, size_t size);

// Queues a block from AllocZeroed for freeing at the end of the tick.
void DeferFree(Engine& engine, void* block);

// Frees a block from AllocZeroed at once, for what lives until the engine shuts down (the
// tables, the bank's waves). Null is ignored.
void FreeBlock(Engine& engine, void* block);

// Frees every queued block, the last queued first. Called after every tick.
void FlushReleaseList(Engine& engine);

// Number of blocks waiting on the ReleaseList.
size_t ReleaseListCount(const Engine& engine);

// Blocks handed out by AllocZeroed and not yet freed; tests watch it to see that voices give
// back what they took and that a shut-down engine holds none.
size_t BlocksInUse(const Engine& engine);

// Releases a live per-voice Node and, depth first in input order, every live per-voice Node
// below it. Shared Nodes, Constants and Nodes released before are left alone.
void ReleaseSubgraph(Engine& engine, Node* node);

// The process-wide out-of-memory handler, the one setting all engines share: it reports and
// ends the render. Hosts set their own (to remove a half-written output file, say); the
// default prints one line and exits. A handler must not return.
using OutOfMemoryHandler = void (*)(size_t requestedBytes);
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);
