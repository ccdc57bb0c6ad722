/*
 * Looks up a node for tests by scanning the engine's node table in word order, returning the first
 * matching node or null.
 */
#include "tests/units/noise_reference.h"

#include "core/graph.h"
#include "core/node.h"

Node* FindNodeOfType(const Engine& engine, uint32_t type) {
  // Only words below firstMonoWord are searched, and empty table slots are skipped.
  for (uint32_t w = 0; w < engine.firstMonoWord; ++w) {
    if (engine.nodeTable[w] != nullptr && engine.nodeTable[w]->type == type) return engine.nodeTable[w];
  }
  return nullptr;
}
