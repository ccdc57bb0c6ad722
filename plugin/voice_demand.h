// What the engine may allocate while it plays a patch: the Nodes and buffers of every voice
// an Instrument can have live at once, and the shared Nodes and tables first built or filled
// during playback. The instrument's pools are sized from it when a patch is loaded.
#pragma once

#include <vector>

#include "engine/patch_file.h"
#include "plugin/block_pool.h"

// Voice instances an Instrument may hold within one tick: its polyphony, plus the voices it
// stole in that tick, whose blocks are freed only when the tick ends (at most one per queued
// note-on; beyond this the engine asks the system).
constexpr uint32_t kStolenVoicesPerTick = 32;

// One entry per block size. The patch must have passed CheckPatch.
std::vector<PoolDemand> PlaybackDemand(const PatchData& patch);
