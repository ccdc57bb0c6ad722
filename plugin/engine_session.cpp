#include "plugin/engine_session.h"

#include <xmmintrin.h>

#include <memory>

#include "core/engine_state.h"
#include "core/numerics.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "plugin/block_pool.h"
#include "plugin/voice_demand.h"
#include "sequencer/routing.h"
#include "sequencer/song_file.h"

struct EngineSession {
  PatchData patch;            // the engine reads the words in place
  std::vector<uint8_t> song;  // an empty song: live events reach the router directly
  std::unique_ptr<BlockPool> pool;
  std::unique_ptr<Engine> engine;
  uint32_t position = 0;
  StereoPair samples[kSessionTickFrames];
};

EngineSession* CreateEngineSession(const PatchData& patch, const std::vector<uint8_t>& bank) {
  auto session = std::make_unique<EngineSession>();
  session->patch = patch;
  session->song = BuildSong(kDefaultSessionTempo, 0, kSessionTickFrames, {});
  session->pool = std::make_unique<BlockPool>(PlaybackDemand(session->patch));
  session->engine = std::make_unique<Engine>();
  // The engine is built as the programs build it, in the default environment.
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(kNearestMxcsr);
  InitEngine(*session->engine, session->song.data(), session->patch.words.data(), session->patch.firstMonoWord,
             session->patch.firstStereoWord, session->patch.wordCount(), bank.empty() ? nullptr : bank.data(),
             static_cast<uint32_t>(bank.size()));
  BeginRender(*session->engine);
  _mm_setcsr(saved);
  // The shared graph came from the system (here, on the worker thread); what playing takes
  // from now on comes from the pools, which give the system back what is not theirs.
  session->engine->allocator = session->pool->Allocator();
  return session.release();
}

void DestroyEngineSession(EngineSession* session) {
  if (session == nullptr) return;
  ShutdownEngine(*session->engine);
  delete session;
}

void SetSessionTempo(EngineSession* session, float beatsPerMinute) {
  session->engine->tempoPair = Splat(static_cast<double>(beatsPerMinute));
}

void RouteSessionEvent(EngineSession* session, const MidiSongEvent& event) {
  switch (event.kind) {
    case SongEventKind::kNoteOn:
    case SongEventKind::kNoteOff:
      RouteNote(*session->engine, event.channel, event.number, event.value, event.kind == SongEventKind::kNoteOn);
      break;
    case SongEventKind::kController:
      RouteController(*session->engine, event.channel, event.value, event.number);
      break;
    default:
      break;
  }
}

void RenderSessionTick(EngineSession* session, float* frames) {
  session->position = RunTick(*session->engine, session->position, session->samples);
  ConvertSamplesToFloats(session->samples, kSessionTickFrames, frames);
}

uint32_t SessionOverdrawnBlocks(const EngineSession* session) { return session->pool->Overdrawn(); }
