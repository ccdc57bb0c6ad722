// The Patch in memory and the Node graph built from it: once at start-up for every shared
// node reachable from the root, and once per voice for an instrument's voice template.
#pragma once

#include <cstdint>

#include "core/engine_state.h"
#include "core/unit_type.h"

struct Node;

// NodeHeader fields.
constexpr uint16_t kHeaderSharedBit = 0x8000;
inline bool HeaderShared(uint16_t header) { return (header & kHeaderSharedBit) != 0; }
inline int HeaderInputCount(uint16_t header) { return (header >> 8) & 0x7F; }
inline uint32_t HeaderType(uint16_t header) { return header & 0x7F; }

// Fixed positions of every Patch.
constexpr uint32_t kRootWord = 0;
constexpr uint32_t kFirstChannelListWord = 51;
inline uint32_t ChannelStripWord(int channel) { return 3 * static_cast<uint32_t>(channel) + 3; }

// A word belongs to the shared graph when it is a constant or its header says so.
inline bool SharedWord(const Engine& engine, uint32_t w) {
  return w >= engine.firstMonoWord || HeaderShared(engine.patchWords[w]);
}

enum class InstantiateMode { kPerVoice = 0, kShared = 1 };

// Allocates and registers one Node; runs its InitFn before inputs and params are set.
Node* CreateNode(Engine& engine, uint32_t type, int count, uint32_t wordIndex, bool shared);

// Builds (or finds) the Node of word w. Per-voice mode builds a fresh instance of every
// per-voice word once per voiceSerial value and links shared words and constants as they are.
Node* Instantiate(Engine& engine, uint32_t wordIndex, InstantiateMode mode);
