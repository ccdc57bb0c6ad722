// Node memory: zeroed, 16-byte aligned blocks, freed at the end of the tick in which they
// were released, so that a voice released mid-tick stays readable until the tick ends.
#pragma once

#include <cstddef>

struct Node;

// A zeroed block of at least `size` bytes, 16-byte aligned. If the system cannot provide it,
// the out-of-memory handler runs and this call does not return.
void* AllocZeroed(size_t size);

// Queues a block from AllocZeroed for freeing at the end of the tick.
void DeferFree(void* block);

// Frees every queued block, the last queued first. Called after every tick.
void FlushReleaseList();

// Number of blocks waiting on the ReleaseList.
size_t ReleaseListCount();

// Blocks handed out by AllocZeroed and not yet freed through the ReleaseList; tests watch it
// to see that voices give back what they took.
size_t BlocksInUse();

// Releases a live per-voice Node and, depth first in input order, every live per-voice Node
// below it. Shared Nodes, Constants and Nodes released before are left alone.
void ReleaseSubgraph(Node* node);

// Called when an allocation fails; it reports and ends the render. Hosts set their own (to
// remove a half-written output file, say); the default prints one line and exits.
using OutOfMemoryHandler = void (*)(size_t requestedBytes);
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);

// Where AllocZeroed takes blocks before it asks the system, and where FlushReleaseList gives
// them back: a host that must not call the system allocator while it renders (the live
// instrument) lends pools sized beforehand. `take` returns a zeroed, 16-byte aligned block or
// null (the system is asked then); `give` returns false for a block that is not its own.
struct BlockSource {
  void* context = nullptr;
  void* (*take)(void* context, size_t size) = nullptr;
  bool (*give)(void* context, void* block) = nullptr;
};
// Null: the system only.
void SetBlockSource(const BlockSource* source);
