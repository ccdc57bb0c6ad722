/*
 * Builds the Node graph from patch words held in globals that InitEngine sets and ShutdownEngine
 * clears. CreateNode allocates a Node and registers it in NodeTable under its word index.
 * Instantiate follows input words recursively. It reuses a shared Node once that Node is built,
 * and it makes a fresh per-voice Node once per VoiceSerial value. A per-voice word's NodeTable
 * entry therefore holds the latest instance built for that word.
 */
#include "engine/graph.h"

#include <cstring>

#include "engine/kernels.h"
#include "engine/memory.h"
#include "engine/node.h"
#include "sequencer/routing.h"
#include "sequencer/song.h"
#include "units/catalogue.h"
#include "units/sample_bank.h"
#include "voices/instrument.h"

const uint16_t* PatchWords = nullptr;
uint32_t FirstMonoWord = 0;
Node** NodeTable = nullptr;
uint32_t* InstanceMarks = nullptr;
uint32_t VoiceSerial = 0;
uint32_t SampleClock = 0;

// A Constant's output is set once by CreateNode, so processing it has nothing to do.
void ProcessConstant(Node*) {}

namespace {
// Kept only so that ShutdownEngine can find every shared Node again.
uint32_t patchWordCount = 0;

// A float is stored as two words, low half first: the words 0x0000 then 0x3F80 give the bits
// 0x3F800000, which is 1.0f.
float FloatAt(const uint16_t* words, uint32_t w) {
  uint32_t bits = static_cast<uint32_t>(words[w]) | (static_cast<uint32_t>(words[w + 1]) << 16);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

Node* CreateNode(uint32_t type, int count, uint32_t wordIndex, bool shared) {
  Node* node = static_cast<Node*>(AllocZeroed(sizeof(Node)));
  if (type == kConstantType) {
    double value = static_cast<double>(FloatAt(PatchWords, wordIndex));
    node->out = Splat(value);
    // A stereo constant holds its second float two words further on, at wordIndex + 2.
    if (count == 2) {
      node->out = Pair(value, static_cast<double>(FloatAt(PatchWords, wordIndex + 2)));
    }
  }
  NodeTable[wordIndex] = node;
  node->shared = shared ? 1 : 0;
  node->wordIndex = wordIndex;
  node->inputCount = count;
  node->type = type;
  node->process = UnitTable[type].process;
  node->init = UnitTable[type].init;
  if (node->init != nullptr) node->init(node);
  return node;
}

Node* Instantiate(uint32_t w, InstantiateMode mode) {
  for (;;) {
    if (mode == InstantiateMode::kShared) {
      if (NodeTable[w] != nullptr) return NodeTable[w];
    } else {
      // Constant words, and words already built for this voice serial, are looked up in shared
      // mode instead, which returns the instance in NodeTable. This is also how a cycle inside a
      // voice template closes on the node being built.
      if (w >= FirstMonoWord || InstanceMarks[w] == VoiceSerial) {
        mode = InstantiateMode::kShared;
        continue;
      }
      InstanceMarks[w] = VoiceSerial;
    }
    const uint16_t header = PatchWords[w];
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
    Node* node = CreateNode(HeaderType(header), n, w, shared);
    // Each input is built in the node's own mode; it comes back null when a shared pass meets a
    // per-voice word.
    for (int i = 0; i < n; ++i) node->inputs[i] = Instantiate(PatchWords[w + 1 + i], mode);
    node->params = PatchWords + w + 1 + n;
    // Back at the top of the loop in shared mode, the lookup returns the Node just registered.
    mode = InstantiateMode::kShared;
  }
}

void InitEngine(uint8_t* song, const uint16_t* patchWords, uint32_t firstMonoWord,
                uint32_t firstStereoWord, uint32_t wordCount, const uint8_t* bankBytes,
                uint32_t bankByteCount) {
  ExpandConstants();
  NodeTable = static_cast<Node**>(AllocZeroed(sizeof(Node*) * wordCount));
  InstanceMarks = static_cast<uint32_t*>(AllocZeroed(sizeof(uint32_t) * wordCount));
  SampleClock = 1;
  PatchWords = patchWords;
  FirstMonoWord = firstMonoWord;
  patchWordCount = wordCount;
  SetSong(song);
  DecodeSong(song);
  uint32_t w = firstMonoWord;
  // Constant Nodes exist before the root pass, so shared-mode lookups of constant words find them
  // instead of reading float bits as a header.
  for (; w < firstStereoWord; w += 2) CreateNode(kConstantType, 1, w, true);
  for (; w < wordCount; w += 4) CreateNode(kConstantType, 2, w, true);
  Instantiate(kRootWord, InstantiateMode::kShared);
  LoadSampleBank(bankBytes, bankByteCount);
}

void ShutdownEngine() {
  if (NodeTable == nullptr) return;
  FlushReleaseList();
  // Voices first: their per-voice Nodes are reachable only through the voice roots.
  for (uint32_t w = 0; w < patchWordCount; ++w) {
    Node* node = NodeTable[w];
    if (node == nullptr) continue;
    // Constant-region words and words with a shared header count as shared. A per-voice entry
    // holds only the last instance built for that word, so it is skipped.
    bool sharedWord = w >= FirstMonoWord || HeaderShared(PatchWords[w]);
    if (sharedWord && node->type == kInstrumentType) ReleaseAllVoices(node);
  }
  FlushReleaseList();
  // Then every shared Node and Constant; per-voice words may name Nodes freed long ago.
  for (uint32_t w = 0; w < patchWordCount; ++w) {
    Node* node = NodeTable[w];
    if (node == nullptr) continue;
    bool sharedWord = w >= FirstMonoWord || HeaderShared(PatchWords[w]);
    if (!sharedWord) continue;
    if (node->buffer != nullptr) DeferFree(node->buffer);
    DeferFree(node);
  }
  FlushReleaseList();
  FreeBlock(NodeTable);
  FreeBlock(InstanceMarks);
  NodeTable = nullptr;
  InstanceMarks = nullptr;
  PatchWords = nullptr;
  FirstMonoWord = 0;
  patchWordCount = 0;
  VoiceSerial = 0;
  SampleClock = 0;
  ResetRouting();
  ResetSong();
  FreeSampleBank();
  ClearCurrentVoice();
}
