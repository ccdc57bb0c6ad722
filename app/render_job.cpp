/*
 * Carries one render from loading to teardown. The Patch and Song come from files or the embedded
 * piece, and the bank from a file. PrepareEngine then allocates the zeroed RenderBuffer and builds
 * the engine, StartRender runs RenderSong on its own thread, WaitForRender joins it, and
 * ReleaseEngine frees the engine. Initialisation, rendering and shutdown each run on a thread with
 * kRenderThreadStackBytes of stack. The RenderJob is passed to these threads by address, so it
 * must stay in place until they are joined.
 */
#include "app/render_job.h"

#include <cstdlib>

#include "app/bank_lookup.h"
#include "app/platform/system_memory.h"
#include "app/platform/thread.h"
#include "data/embedded_piece.h"
#include "engine/engine.h"
#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "units/sample_bank.h"

bool LoadEmbeddedPiece(RenderJob& job, std::string& error) {
  // Empty paths select the embedded patch and song in LoadPieceFiles.
  return LoadPieceFiles(job, "", "", error);
}

bool LoadPieceFiles(RenderJob& job, const std::string& patchPath, const std::string& songPath, std::string& error) {
  bool ok = patchPath.empty()
                ? LoadPatchBytes(EmbeddedPatch().data, EmbeddedPatch().size, "embedded patch", job.patch, error)
                : LoadPatchFile(patchPath, job.patch, error);
  if (!ok) return false;
  ok = songPath.empty() ? LoadSongBytes(EmbeddedSong().data, EmbeddedSong().size, "embedded song", job.song, error)
                        : LoadSongFile(songPath, job.song, error);
  if (!ok) return false;
  // The Song header's length decides the RenderBuffer's size.
  job.songLength = ReadSongHeader(job.song.data()).length;
  job.capacityFrames = static_cast<uint32_t>(RenderBufferFrames(job.songLength));
  return true;
}

void LoadBank(RenderJob& job, const std::string& bankPath, bool searchWhenEmpty, std::string& note) {
  std::string path = bankPath;
  // The search runs only when asked; an empty path without it gives an empty bank, not an error.
  if (path.empty() && searchWhenEmpty) path = FindBankFile();
  if (path.empty()) {
    note = "no gm.dls found; the bank is empty";
    job.bank.clear();
    return;
  }
  std::string error;
  job.bank = ReadBankFile(path, &error);
  note = error.empty() ? "bank " + path : error + "; the bank is empty";
}

bool PrepareEngine(RenderJob& job, std::string& error) {
  // Two floats per stereo frame; calloc zero-fills them, so frames not yet rendered hold silence.
  float* frames = static_cast<float*>(std::calloc(size_t{job.capacityFrames} * 2, sizeof(float)));
  if (frames == nullptr) {
    error = "out of memory: cannot allocate the RenderBuffer of " + std::to_string(job.capacityFrames) + " frames";
    return false;
  }
  job.frames = std::unique_ptr<float, void (*)(void*)>(frames, std::free);
  job.engine = std::make_unique<Engine>();
  job.engine->allocator = SystemBlockAllocator();
  auto init = [](void* raw) {
    auto* j = static_cast<RenderJob*>(raw);
    InitEngine(*j->engine, j->song.data(), j->patch.words.data(), j->patch.firstMonoWord, j->patch.firstStereoWord,
               j->patch.wordCount(), j->bank.empty() ? nullptr : j->bank.data(), static_cast<uint32_t>(j->bank.size()));
  };
  // InitEngine runs on the new thread, and the join makes it finish before the caller goes on.
  ThreadHandle* thread = StartThread(init, &job, kRenderThreadStackBytes, "engine-init");
  if (thread == nullptr) {
    error = "cannot start a thread to build the synthesiser graph";
    return false;
  }
  JoinThread(thread);
  return true;
}

void ReleaseEngine(RenderJob& job) {
  if (job.engine == nullptr) return;
  auto release = [](void* raw) { ShutdownEngine(*static_cast<Engine*>(raw)); };
  ThreadHandle* thread = StartThread(release, job.engine.get(), kRenderThreadStackBytes, "engine-release");
  if (thread == nullptr) {
    // Without a thread, shutdown runs on the caller's own stack instead.
    ShutdownEngine(*job.engine);
  } else {
    JoinThread(thread);
  }
  job.engine.reset();
}

namespace {
void RenderEntry(void* raw) {
  auto* job = static_cast<RenderJob*>(raw);
  RenderSong(*job->engine, job->frames.get(), job->host);
}
}  // namespace

bool StartRender(RenderJob& job, const RenderHost& host) {
  job.host = host;
  // The host's counter pointer is set to the job's own publishedFrames, replacing whatever the
  // caller passed.
  job.host.publishedFrames = &job.publishedFrames;
  job.thread = StartThread(RenderEntry, &job, kRenderThreadStackBytes, "render");
  return job.thread != nullptr;
}

void WaitForRender(RenderJob& job) {
  // Blocks until RenderSong returns; a null thread is passed through to JoinThread, which returns
  // at once.
  JoinThread(job.thread);
  job.thread = nullptr;
}
