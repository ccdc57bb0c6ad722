/*
 * Brings an Engine record up and down. InitEngine zero-allocates the per-word tables, decodes the
 * song, builds the Constant Nodes and the shared graph from the root, then the root's evaluation
 * plan and each channel strip's plan, and loads the sample bank last. ShutdownEngine frees in
 * rounds, flushing the release list after each round, then frees the tables and nulls every
 * pointer so that InitEngine can run on the record again.
 */
#include "engine/engine.h"

#include <cstring>

#include "core/evaluation_plan.h"
#include "core/graph.h"
#include "core/kernels.h"
#include "core/memory.h"
#include "core/node.h"
#include "engine/catalogue.h"
#include "sequencer/channel_strip.h"
#include "sequencer/song.h"
#include "units/sample_bank.h"
#include "voices/instrument.h"

namespace {
// Blocks a tick may release before the list has to grow: room for 65,536 entries.
constexpr size_t kReleaseListRoom = 65536;
}  // namespace

void InitEngine(Engine& engine, uint8_t* song, const uint16_t* patchWords, uint32_t firstMonoWord,
                uint32_t firstStereoWord, uint32_t wordCount, const uint8_t* bankBytes,
                uint32_t bankByteCount) {
  engine.unitTable = UnitTable;
  engine.patchWords = patchWords;
  engine.firstMonoWord = firstMonoWord;
  engine.wordCount = wordCount;
  // Cleared and then reserved, so a re-initialised record keeps no stale entries and the first
  // 65,536 deferred frees of a tick need no growth.
  engine.releaseList.clear();
  engine.releaseList.reserve(kReleaseListRoom);
  // One entry per patch word, indexed by word number; the table starts zeroed, so a null Node
  // pointer marks a word with no Node built yet.
  engine.nodeTable = static_cast<Node**>(AllocZeroed(engine, sizeof(Node*) * wordCount));
  engine.instanceMarks = static_cast<uint32_t*>(AllocZeroed(engine, sizeof(uint32_t) * wordCount));
  engine.voiceSerial = 0;
  engine.planPass = 0;
  engine.plansDisabled = false;
  engine.planMarks = static_cast<uint32_t*>(AllocZeroed(engine, sizeof(uint32_t) * wordCount));
  engine.planSegmentShape = static_cast<uint8_t*>(AllocZeroed(engine, wordCount));
  engine.planWordStack = static_cast<uint32_t*>(AllocZeroed(engine, sizeof(uint32_t) * wordCount));
  engine.planFrames = static_cast<PlanWalkFrame*>(AllocZeroed(engine, sizeof(PlanWalkFrame) * wordCount));
  engine.sampleClock = 1;
  SeedNoise(engine);
  engine.tempoPair = Zero();
  std::memset(engine.controllerTable, 0, sizeof engine.controllerTable);
  std::memset(engine.triggerMemory, 0, sizeof engine.triggerMemory);
  engine.noteSerial = 0;
  engine.droppedNoteEvents = 0;
  engine.noVoice = VoiceRecord{};
  // Points at the engine's own empty record, not at null, whenever no voice is active; shutdown
  // restores the same pointer.
  engine.currentVoice = &engine.noVoice;
  SetSong(engine, song);
  DecodeSong(song);
  // Constants are built before the graph so that an input naming a constant word finds its Node.
  // Mono constants span 2 words and stereo constants 4: with firstMonoWord 100, firstStereoWord
  // 104 and wordCount 112, they sit at 100, 102, 104 and 108.
  uint32_t w = firstMonoWord;
  for (; w < firstStereoWord; w += 2) CreateNode(engine, kConstantType, 1, w, true);
  for (; w < wordCount; w += 4) CreateNode(engine, kConstantType, 2, w, true);
  Instantiate(engine, kRootWord, InstantiateMode::kShared);
  MarkRestampable(engine, kRootWord);
  MarkAlonePulled(engine, kRootWord);
  // The capacity is taken before the step array is allocated and filled, and both walk the shared
  // graph built just above.
  engine.rootPlan.capacity = PlanCapacity(engine, kRootWord);
  engine.rootPlan.steps = static_cast<PlanStep*>(AllocZeroed(engine, sizeof(PlanStep) * engine.rootPlan.capacity));
  BuildPlan(engine, engine.nodeTable[kRootWord], engine.rootPlan);
  for (int c = 0; c < kChannelCount; ++c) {
    // A strip word with no Node, or with a Node of another type, gets no strip plan.
    Node* strip = engine.nodeTable[ChannelStripWord(c)];
    if (strip != nullptr && strip->type == kChannelStripType) PlanChannelStrip(engine, strip);
  }
  LoadSampleBank(engine, bankBytes, bankByteCount);
}

void ShutdownEngine(Engine& engine) {
  // A record that was never initialised, or that was already shut down, has a null node table and
  // is left alone.
  if (engine.nodeTable == nullptr) return;
  FlushReleaseList(engine);
  // Voices first: their per-voice Nodes are reachable only through the voice roots.
  for (uint32_t w = 0; w < engine.wordCount; ++w) {
    Node* node = engine.nodeTable[w];
    if (node != nullptr && SharedWord(engine, w) && node->type == kInstrumentType) ReleaseAllVoices(engine, node);
  }
  FlushReleaseList(engine);
  // Then every shared Node and Constant; per-voice words may name Nodes freed long ago.
  for (uint32_t w = 0; w < engine.wordCount; ++w) {
    Node* node = engine.nodeTable[w];
    if (node == nullptr || !SharedWord(engine, w)) continue;
    if (node->buffer != nullptr) DeferFree(engine, node->buffer);
    DeferFree(engine, node);
  }
  // The tables are freed only after the Node loops, which read nodeTable.
  FlushReleaseList(engine);
  FreeBlock(engine, engine.nodeTable);
  FreeBlock(engine, engine.instanceMarks);
  FreeBlock(engine, engine.rootPlan.steps);
  FreeBlock(engine, engine.planMarks);
  FreeBlock(engine, engine.planSegmentShape);
  FreeBlock(engine, engine.planWordStack);
  FreeBlock(engine, engine.planFrames);
  engine.rootPlan = Plan{};
  engine.planMarks = nullptr;
  engine.planSegmentShape = nullptr;
  engine.planWordStack = nullptr;
  engine.planFrames = nullptr;
  engine.nodeTable = nullptr;
  engine.instanceMarks = nullptr;
  engine.patchWords = nullptr;
  engine.wordCount = 0;
  engine.songBytes = nullptr;
  engine.samplesPerTick = 0;
  FreeSampleBank(engine);
  engine.currentVoice = &engine.noVoice;
}
