// The engine record: everything one render changes. The engine keeps nothing in a global, so
// several engines run side by side (plugin instances, tests, batch renders), each on one
// thread at a time. Hosts allocate it zeroed (it is large: the song cursors alone take
// 512 KiB) and hand it to InitEngine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/plan.h"
#include "core/stereo.h"
#include "core/unit_info.h"
#include "core/voice.h"

struct Node;

// Where the engine's blocks come from. allocZeroed returns a zero-filled, 16-byte aligned
// block of at least `bytes` bytes (at least one), or null; release gives one back. A host that
// must not call the system while it renders (the live instrument) lends pools through it.
// allocUncleared, which may be null, is the same without the clearing, for a delay ring that
// keeps track of what it has written and reads nothing else: clearing four seconds of ring
// costs more than the rest of a voice start.
struct BlockAllocator {
  void* context;
  void* (*allocZeroed)(void* context, size_t bytes);
  void (*release)(void* context, void* block);
  void* (*allocUncleared)(void* context, size_t bytes);
};
// The C library's calloc (malloc uncleared) and free, which give 16-byte aligned blocks on
// the 64-bit targets.
BlockAllocator StandardBlockAllocator();

constexpr int kChannelCount = 16;
constexpr int kControllersPerChannel = 128;
constexpr int kControllerTableSize = kChannelCount * kControllersPerChannel;
constexpr int kTriggerControllerCount = 16;  // controllers 112-127
constexpr uint32_t kMaxTracks = 65536;
constexpr int kSampleBankCapacity = 512;

struct SampleBankWave {
  uint32_t waveLength;   // StereoPair entries
  StereoPair* waveData;  // never freed while the engine runs
};

struct alignas(16) Engine {
  // The Patch as InitEngine was given it (not a copy), and the catalogue's unit table.
  const uint16_t* patchWords;
  uint32_t firstMonoWord;
  uint32_t wordCount;
  const UnitInfo* unitTable;  // kUnitTypeCount entries

  // The graph.
  Node** nodeTable;         // wordCount entries: the Node built for each word
  uint32_t* instanceMarks;  // wordCount marks: the VoiceSerial of the last per-voice pass
  uint32_t voiceSerial;     // advanced by the Instrument before every per-voice pass

  // Evaluation plans: the root's, and the scratch of the walks that record plans (wordCount
  // entries each), so that recording a voice's plan allocates nothing.
  Plan rootPlan;
  bool plansDisabled;     // every pull recursive, as a reference for the plans
  uint32_t planPass;
  uint32_t* planMarks;
  uint8_t* planSegmentShape;  // by word: what the walks learned of its Node and segment
  uint32_t* planWordStack;
  PlanWalkFrame* planFrames;

  // The clock and what the kernels read.
  uint32_t sampleClock;         // 1 at the first sample of the piece
  alignas(16) uint64_t noiseState[2];  // one congruential generator per lane; low 32 bits read
  StereoPair tempoPair;         // the Song's tempo in beats per minute, both lanes
  uint32_t samplesPerTick;

  // The Song and its scan.
  uint8_t* songBytes;       // decoded in place; the host keeps it alive
  uint32_t readPosition;    // byte offset of the next Track
  uint32_t trackCounter;
  uint32_t nextEventIndex[kMaxTracks];  // the TrackCursors, by a Track's place in the Song
  uint32_t nextEventTime[kMaxTracks];   // all ones: not computed yet

  // Routing.
  StereoPair controllerTable[kControllerTableSize];  // (channel, controller) value / 128
  int32_t triggerMemory[kChannelCount][kTriggerControllerCount];  // never reset
  uint32_t noteSerial;         // each routed note-on takes the next value; the first is 1
  uint32_t droppedNoteEvents;  // note events an Instrument's full queue could not take

  // The voice being evaluated: noVoice (all zeros) until the first voice exists, so a unit
  // reading the voice outside one reads zeros.
  VoiceRecord* currentVoice;
  VoiceRecord noVoice;

  // Node memory: blocks released during a tick are freed at its end.
  BlockAllocator allocator = StandardBlockAllocator();
  std::vector<void*> releaseList;
  size_t blocksInUse;

  SampleBankWave sampleBank[kSampleBankCapacity];
};
