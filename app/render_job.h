// One render of a piece, as the program and marrowfen-render run it: the checked Patch and
// Song, the bank's bytes, the engine initialised with them, the RenderBuffer, and the render
// thread with a stack deep enough for any Patch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "engine/patch_file.h"
#include "engine/render.h"

struct ThreadHandle;

struct RenderJob {
  PatchData patch;
  std::vector<uint8_t> song;  // stored bytes; decoded in place by InitEngine
  std::vector<uint8_t> bank;  // the bank file's bytes, empty for an empty bank
  uint32_t songLength = 0;
  uint32_t capacityFrames = 0;  // RenderBuffer frames: song length + 22,050
  std::unique_ptr<float, void (*)(void*)> frames{nullptr, nullptr};
  std::atomic<uint32_t> publishedFrames{0};
  RenderHost host;
  ThreadHandle* thread = nullptr;
  std::unique_ptr<Engine> engine;  // the job's own engine, made by PrepareEngine
};

// The piece built into the program.
bool LoadEmbeddedPiece(RenderJob& job, std::string& error);
// Loads and checks the files; an empty path takes the embedded piece's part instead.
bool LoadPieceFiles(RenderJob& job, const std::string& patchPath, const std::string& songPath, std::string& error);
// Reads the bank file: an empty path means the search path of the program; a missing file
// gives an empty bank. `note` tells which bank was used.
void LoadBank(RenderJob& job, const std::string& bankPath, bool searchWhenEmpty, std::string& note);

// Allocates the RenderBuffer and the engine (on the system's allocation), then runs InitEngine
// with the job's piece. Building the graph
// recurses once per node, so it runs on a thread with the render thread's deep stack.
bool PrepareEngine(RenderJob& job, std::string& error);
// Frees the job's engine (ShutdownEngine), also on a deep stack.
void ReleaseEngine(RenderJob& job);
// Starts the render thread; `host` callbacks run on it. False if no thread could be started.
bool StartRender(RenderJob& job, const RenderHost& host);
void WaitForRender(RenderJob& job);
