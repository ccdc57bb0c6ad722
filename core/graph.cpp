/*
 * Builds Nodes from Patch words. CreateNode allocates one, fills a constant's output from its
 * float words and registers it in nodeTable. Instantiate walks a word's inputs depth first and
 * uses nodeTable and the per-voice instanceMarks to decide whether each Node is reused or built.
 */
#include "core/graph.h"

#include <cstring>

#include "core/kernels.h"
#include "core/memory.h"
#include "core/node.h"

// Does nothing: a constant's output is set once in CreateNode and never changes.
void ProcessConstant(Engine&, Node*) {}

namespace {
// Two words, low half first, make up a float's bits; memcpy reinterprets them without breaking
// aliasing rules.
float FloatAt(const uint16_t* words, uint32_t w) {
  uint32_t bits = static_cast<uint32_t>(words[w]) | (static_cast<uint32_t>(words[w + 1]) << 16);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

Node* CreateNode(Engine& engine, uint32_t type, int count, uint32_t wordIndex, bool shared) {
  Node* node = static_cast<Node*>(AllocZeroed(engine, sizeof(Node)));
  if (type == kConstantType) {
    double value = static_cast<double>(FloatAt(engine.patchWords, wordIndex));
    node->out = Splat(value);
    // A two-input constant is a stereo pair, and its second float starts two words after the
    // first.
    if (count == 2) {
      node->out = Pair(value, static_cast<double>(FloatAt(engine.patchWords, wordIndex + 2)));
    }
  }
  engine.nodeTable[wordIndex] = node;
  node->shared = shared ? 1 : 0;
  node->wordIndex = wordIndex;
  node->inputCount = count;
  node->type = type;
  node->process = engine.unitTable[type].process;
  node->init = engine.unitTable[type].init;
  // Init runs while inputs and params are still zero from AllocZeroed.
  if (node->init != nullptr) node->init(engine, node);
  return node;
}

Node* Instantiate(Engine& engine, uint32_t w, InstantiateMode mode) {
  for (;;) {
    if (mode == InstantiateMode::kShared) {
      if (engine.nodeTable[w] != nullptr) return engine.nodeTable[w];
    } else {
      // A constant, or a per-voice word already built for this voice, falls through to the lookup.
      // The lookup returns this voice's instance, because CreateNode overwrote nodeTable[w].
      if (w >= engine.firstMonoWord || engine.instanceMarks[w] == engine.voiceSerial) {
        mode = InstantiateMode::kShared;
        continue;
      }
      engine.instanceMarks[w] = engine.voiceSerial;
    }
    const uint16_t header = engine.patchWords[w];
    const bool shared = HeaderShared(header);
    if (shared != (mode == InstantiateMode::kShared)) {
      // A shared pass never builds a per-voice node; a per-voice pass looks up (or builds)
      // the shared node in shared mode.
      if (mode == InstantiateMode::kShared) return nullptr;
      mode = InstantiateMode::kShared;
      continue;
    }
    const int n = HeaderInputCount(header);
    // Registered before its inputs are built, so a cycle closes on this Node.
    Node* node = CreateNode(engine, HeaderType(header), n, w, shared);
    for (int i = 0; i < n; ++i) node->inputs[i] = Instantiate(engine, engine.patchWords[w + 1 + i], mode);
    node->params = engine.patchWords + w + 1 + n;
    if (ProcessChoice choose = engine.unitTable[node->type].choose) node->process = choose(node->params).process;
    // The next pass finds nodeTable[w] set and returns the Node just built, so no separate return
    // is needed.
    mode = InstantiateMode::kShared;
  }
}
