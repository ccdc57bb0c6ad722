// The live instrument's one door into the engine: every call the plugin makes into engine/,
// sequencer/ and voices/ goes through here. Each session has an engine of its own, so any
// number of instruments play in one process.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/patch_file.h"
#include "sequencer/midi_events.h"

constexpr uint32_t kSessionTickFrames = kLiveSamplesPerTick;
constexpr float kDefaultSessionTempo = 120.0f;

// Whether a patch switch builds the new session while the old one goes on playing. Sessions
// are independent engines, so they could; the instrument still stops the old one first (a
// short silence at a switch), the path its tests hold.
constexpr bool kEngineSessionsCanOverlap = false;

struct EngineSession;

// A fresh engine for a checked patch and a bank file's bytes: sample clock 1, fresh noise,
// every controller at zero, tempo 120, pools for what playing the patch allocates. Allocates:
// never on the audio thread.
EngineSession* CreateEngineSession(const PatchData& patch, const std::vector<uint8_t>& bank);
void DestroyEngineSession(EngineSession* session);

// The audio thread's calls; RenderSessionTick under the render's numeric environment.
void SetSessionTempo(EngineSession* session, float beatsPerMinute);
// Hands one event to the router, as the song scan does before a tick's first sample.
void RouteSessionEvent(EngineSession* session, const MidiSongEvent& event);
// The next tick: kSessionTickFrames interleaved left/right frames.
void RenderSessionTick(EngineSession* session, float* frames);

// Blocks the session's pools could not give and the system did (0 when the pools suffice).
uint32_t SessionOverdrawnBlocks(const EngineSession* session);
