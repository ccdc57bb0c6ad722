#include "tests/units/noise_reference.h"

#include "engine/graph.h"
#include "engine/node.h"

Node* FindNodeOfType(uint32_t type) {
  for (uint32_t w = 0; w < FirstMonoWord; ++w) {
    if (NodeTable[w] != nullptr && NodeTable[w]->type == type) return NodeTable[w];
  }
  return nullptr;
}
