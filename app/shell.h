// The program's shell, apart from its window system: start-up, the play (F6) and save (F7)
// commands with their flags and status texts, the playback timer, and the hand-over of the
// WAV write between the save command and the end of the render. A backend (GTK now, Win32
// later) fills a ShellPlatform, calls the Shell functions from its window thread, and runs
// every posted event through ShellDispatch on that thread. The render and playback threads
// reach the window only by posting, so the window never blocks them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/playback.h"
#include "app/render_job.h"

inline constexpr const char* kStatusPrecalculating = "Precalculating...";
inline constexpr const char* kStatusStillPrecalculating = "Still precalculating...";
inline constexpr const char* kStatusPlaying = "Playing...";
inline constexpr const char* kStatusWriteQueued = "Writing queued till rendering completes...";
inline constexpr const char* kStatusWriting = "[Writing WAV file...]";
inline constexpr const char* kStatusWriteFailed = "WAV Writing failed :(";
inline constexpr const char* kStatusWriteComplete = "WAV writing complete.";
inline constexpr const char* kStatusNoAudioDevice = "Cannot open the audio device :(";
inline constexpr const char* kStatusPlaybackFailed = "Playback failed :(";

inline constexpr const char* kWindowTitle = "Marrowfen.....";
// The information text, one entry per line; the backend ends each line as its platform does.
inline constexpr const char* kInformationLines[] = {
    "Marrowfen.....",
    "Music and synthesis by quillon",
    "Released as executable music, rendered as you wait",
    "",
    "- Press F6 to play",
    "- Press F7 to write .WAV file",
    "",
    "Thanks for listening!",
    "", "", "", "", "", "", "", "", "", "", "", "",
};

// Playback waits until this long after start-up so that the render stays ahead of it.
constexpr uint32_t kPlaybackHeadStartMs = 8000;
// The timer delay once the head start has passed.
constexpr uint32_t kPlaybackPromptDelayMs = 10;

struct SaveDialogRequest {
  const char* title;
  const char* filterName;
  const char* filterPattern;
  const char* defaultExtension;  // added to a chosen name without an extension
};
inline constexpr SaveDialogRequest kSaveDialog = {"SAV the WAV", "WAV files (*.wav)", "*.wav", "wav"};
inline constexpr const char* kDefaultWavName = "quillon-Marrowfen.wav";

// Events that other threads post to the window thread.
enum class ShellEvent : uint8_t {
  kRenderProgress,    // value: percent
  kRenderComplete,    // value: 1 if the WAV write falls to this event
  kPlaybackProgress,  // value: percent
  kPlaybackFailed,    // value: 1 if the device could not be opened, 0 if it failed later
};

// What the shell needs from the window system. Every function but `post` and `nowMs` is
// called on the window thread only.
struct ShellPlatform {
  void* context = nullptr;
  uint64_t (*nowMs)(void* context) = nullptr;  // monotonic milliseconds
  void (*setStatus)(void* context, const char* text) = nullptr;
  // Makes the information text read-only (it is created so; the commands confirm it).
  void (*setReadOnly)(void* context) = nullptr;
  void (*setRenderProgress)(void* context, int percent) = nullptr;
  void (*setPlaybackProgress)(void* context, int percent) = nullptr;
  // Starts a one-shot timer; when it fires, the backend calls ShellTimer.
  void (*startTimer)(void* context, uint32_t delayMs) = nullptr;
  // The modal save dialog, opening with `path` as the name (no overwrite prompt). True with
  // the chosen path in `path`; false, `path` unchanged, if cancelled or failed.
  bool (*askSavePath)(void* context, const SaveDialogRequest& request, std::string& path) = nullptr;
  // Has ShellDispatch(event, value) run on the window thread soon. Any thread; never blocks.
  void (*post)(void* context, ShellEvent event, int value) = nullptr;
  // Ends the program at once (exit code 0), whatever the other threads are doing.
  void (*quit)(void* context) = nullptr;
  AudioOutput audio;
};

// Bits of Shell::handOver.
constexpr uint8_t kWriteRequested = 1;
constexpr uint8_t kRenderDone = 2;

struct Shell {
  ShellPlatform platform;
  RenderJob job;  // the piece, the engine's RenderBuffer and the render thread
  Player player;
  ThreadHandle* playbackThread = nullptr;
  uint64_t startTime = 0;  // ms, taken just before the engine is initialised
  bool playRequested = false;  // F6 accepted; never cleared
  bool dialogOpen = false;     // keys wait while the save dialog runs its own loop
  // kWriteRequested (set by the save command) and kRenderDone (set by the render's end),
  // each set with one atomic fetch-or: whichever of the two comes second sees the other's
  // bit and starts the write, so it happens exactly once.
  std::atomic<uint8_t> handOver{0};
  std::string filePath = kDefaultWavName;
};

// The delay of the playback timer for a play command `now` ms, start-up at `startTime` ms.
uint32_t PlaybackTimerDelay(uint64_t startTime, uint64_t now);
// `path` with "." + `extension` added when its file name has no extension.
std::string WithDefaultExtension(const std::string& path, const char* extension);

// Start-up after the window exists: the start time, the engine with the embedded piece and
// the bank found where the program looks for it, the render thread. False with the reason
// if the piece or the RenderBuffer cannot be set up or no thread can be started.
bool ShellStartUp(Shell& shell, std::string& error);
// Wires the render thread's progress and completion to `shell` (ShellStartUp does it).
RenderHost ShellRenderHost(Shell& shell);

void ShellPlay(Shell& shell);   // F6
void ShellSave(Shell& shell);   // F7
void ShellTimer(Shell& shell);  // the playback timer fired
void ShellClose(Shell& shell);  // the window's close request
void ShellDispatch(Shell& shell, ShellEvent event, int value);
// Writes the RenderBuffer to the chosen file, with its status texts. Window thread.
void ShellWriteWav(Shell& shell);

// For tests: waits for the render and playback threads to end.
void ShellJoinThreads(Shell& shell);
