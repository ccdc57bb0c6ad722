#include "units/buffers.h"

#include "core/memory.h"
#include "core/node.h"

void AllocateTableMemory(Engine& engine, Node* node) { node->buffer = AllocZeroed(engine, kTableMemoryBytes); }

// Uncleared: the delay units keep track of what they wrote and read zeros elsewhere.
void AllocateDelayRing(Engine& engine, Node* node) { node->buffer = AllocUncleared(engine, kDelayRingBytes); }
