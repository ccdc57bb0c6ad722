#include "units/buffers.h"

#include "core/memory.h"
#include "core/node.h"

void AllocateTableMemory(Engine& engine, Node* node) { node->buffer = AllocZeroed(engine, kTableMemoryBytes); }

void AllocateDelayRing(Engine& engine, Node* node) { node->buffer = AllocZeroed(engine, kDelayRingBytes); }
