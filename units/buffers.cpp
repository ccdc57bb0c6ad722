#include "units/buffers.h"

#include "engine/memory.h"
#include "engine/node.h"

void AllocateTableMemory(Node* node) { node->buffer = AllocZeroed(kTableMemoryBytes); }

void AllocateDelayRing(Node* node) { node->buffer = AllocZeroed(kDelayRingBytes); }
