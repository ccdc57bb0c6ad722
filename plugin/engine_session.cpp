#include "plugin/engine_session.h"

#include <xmmintrin.h>

#include <atomic>
#include <memory>

#include "engine/graph.h"
#include "engine/kernels.h"
#include "engine/memory.h"
#include "engine/numerics.h"
#include "engine/render.h"
#include "plugin/voice_demand.h"
#include "sequencer/routing.h"
#include "sequencer/song_file.h"

struct EngineSession {
  PatchData patch;            // the engine reads the words in place
  std::vector<uint8_t> song;  // an empty song: live events reach the router directly
  std::unique_ptr<BlockPool> pool;
  uint32_t position = 0;
  StereoPair samples[kSessionTickFrames];
};

namespace {
std::atomic<bool> engineClaimed{false};
EngineSession* liveSession = nullptr;  // touched only by the thread that builds or destroys
}  // namespace

bool ClaimEngine() {
  bool expected = false;
  return engineClaimed.compare_exchange_strong(expected, true);
}

void ReleaseEngine() { engineClaimed.store(false); }

EngineSession* CreateEngineSession(const PatchData& patch, const std::vector<uint8_t>& bank) {
  if (liveSession != nullptr) return nullptr;
  auto session = std::make_unique<EngineSession>();
  session->patch = patch;
  session->song = BuildSong(kDefaultSessionTempo, 0, kSessionTickFrames, {});
  // The engine is built as the programs build it, in the default environment.
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(kNearestMxcsr);
  InitEngine(session->song.data(), session->patch.words.data(), session->patch.firstMonoWord,
             session->patch.firstStereoWord, session->patch.wordCount(), bank.empty() ? nullptr : bank.data(),
             static_cast<uint32_t>(bank.size()));
  BeginRender();
  _mm_setcsr(saved);
  ReleaseListCount();  // the release list is made now, not at the first release
  session->pool = std::make_unique<BlockPool>(PlaybackDemand(session->patch));
  SetBlockSource(session->pool->Source());
  liveSession = session.get();
  return session.release();
}

void DestroyEngineSession(EngineSession* session) {
  if (session == nullptr) return;
  if (session == liveSession) {
    ShutdownEngine();
    SetBlockSource(nullptr);
    liveSession = nullptr;
  }
  delete session;
}

void SetSessionTempo(EngineSession*, float beatsPerMinute) { TempoPair = Splat(static_cast<double>(beatsPerMinute)); }

void RouteSessionEvent(EngineSession*, const MidiSongEvent& event) {
  switch (event.kind) {
    case SongEventKind::kNoteOn:
    case SongEventKind::kNoteOff:
      RouteNote(event.channel, event.number, event.value, event.kind == SongEventKind::kNoteOn);
      break;
    case SongEventKind::kController:
      RouteController(event.channel, event.value, event.number);
      break;
    default:
      break;
  }
}

void RenderSessionTick(EngineSession* session, float* frames) {
  session->position = RunTick(session->position, session->samples);
  ConvertSamplesToFloats(session->samples, kSessionTickFrames, frames);
}

uint32_t SessionOverdrawnBlocks(const EngineSession* session) { return session->pool->Overdrawn(); }
