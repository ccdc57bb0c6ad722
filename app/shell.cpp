/*
 * Runs the window thread's side of the program: start-up, the play and save commands, the playback
 * timer, and the events that the render and playback threads post back. Callbacks on those threads
 * never touch the window; they post ShellEvents, and ShellDispatch turns the events into progress,
 * status and writes on the window thread. The WAV write passes between ShellSave and
 * OnRenderComplete through handOver: each side sets its own bit, and the side that finds the
 * other's bit already set starts the write. ShellStartUp must run first. ShellPlay then arms a
 * timer, and ShellTimer, run when that timer fires, starts playback.
 */
#include "app/shell.h"

#include <cstdio>

#include "app/platform/clock.h"
#include "app/platform/thread.h"
#include "app/wav_file.h"

namespace {
constexpr int kFullProgress = 100;

void OnRenderProgress(void* context, int percent) {
  auto& shell = *static_cast<Shell*>(context);
  shell.platform.post(shell.platform.context, ShellEvent::kRenderProgress, percent);
}

// The render thread's last act. The bar reaches 100 and, if a file was chosen before this,
// the write follows, both in one event so that they keep that order.
void OnRenderComplete(void* context) {
  auto& shell = *static_cast<Shell*>(context);
  // fetch_or returns the bits as they were before, so only a save that came first makes this event
  // carry the write.
  uint8_t before = shell.handOver.fetch_or(kRenderDone, std::memory_order_acq_rel);
  bool writeFallsHere = (before & kWriteRequested) != 0;
  shell.platform.post(shell.platform.context, ShellEvent::kRenderComplete, writeFallsHere ? 1 : 0);
}

void OnPlaybackProgress(void* context, int percent) {
  auto& shell = *static_cast<Shell*>(context);
  shell.platform.post(shell.platform.context, ShellEvent::kPlaybackProgress, percent);
}

void OnPlaybackFailed(void* context, bool opened, const std::string& reason) {
  auto& shell = *static_cast<Shell*>(context);
  std::fprintf(stderr, "marrowfen: playback: %s\n", reason.c_str());
  // Posted as 0 when the device opened and playback failed later, and as 1 when it never opened;
  // ShellDispatch picks the status text from that value.
  shell.platform.post(shell.platform.context, ShellEvent::kPlaybackFailed, opened ? 0 : 1);
}

void PlaybackEntry(void* raw) { RunPlayback(static_cast<Shell*>(raw)->player); }

void SetStatus(Shell& shell, const char* text) { shell.platform.setStatus(shell.platform.context, text); }

// Neither flag is ever cleared here, so after one accepted F6 or F7 both keys stay ignored.
bool CommandTaken(const Shell& shell) {
  return shell.playRequested || (shell.handOver.load(std::memory_order_relaxed) & kWriteRequested) != 0;
}
}  // namespace

// With start-up at 1000 and a command at 3000, elapsed is 2000 and the delay is 6000; at 10000,
// elapsed is 9000, past the head start, so the delay is 10.
uint32_t PlaybackTimerDelay(uint64_t startTime, uint64_t now) {
  uint64_t elapsed = now - startTime;
  // A difference beyond 32 bits (a clock that went backwards wraps to one) counts as passed.
  if (elapsed >= kPlaybackHeadStartMs || elapsed > UINT32_MAX) return kPlaybackPromptDelayMs;
  return kPlaybackHeadStartMs - static_cast<uint32_t>(elapsed);
}

// Only the text after the last '/' is searched for a dot, so "out.d/song" becomes "out.d/song.wav"
// while "song.WAV" stays as it is.
std::string WithDefaultExtension(const std::string& path, const char* extension) {
  size_t nameStart = path.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  if (path.find('.', nameStart) != std::string::npos) return path;
  return path + "." + extension;
}

// The callbacks run on the render thread and only post, so the window thread does all the UI work.
RenderHost ShellRenderHost(Shell& shell) {
  RenderHost host;
  host.context = &shell;
  host.progress = OnRenderProgress;
  host.complete = OnRenderComplete;
  return host;
}

// The start time is taken before the engine is prepared, so the playback head start counts from
// here.
bool ShellStartUp(Shell& shell, std::string& error) {
  shell.startTime = shell.platform.nowMs(shell.platform.context);
  if (!LoadEmbeddedPiece(shell.job, error)) return false;
  std::string bankNote;
  // A failed bank load does not stop start-up; its note is printed only when the bank comes back
  // empty.
  LoadBank(shell.job, "", true, bankNote);
  if (shell.job.bank.empty()) std::fprintf(stderr, "marrowfen: %s\n", bankNote.c_str());
  if (!PrepareEngine(shell.job, error)) return false;
  if (!StartRender(shell.job, ShellRenderHost(shell))) {
    error = "cannot start the render thread";
    return false;
  }
  return true;
}

void ShellPlay(Shell& shell) {
  if (shell.dialogOpen || CommandTaken(shell)) return;
  SetStatus(shell, kStatusStillPrecalculating);
  shell.platform.setReadOnly(shell.platform.context);
  shell.playRequested = true;
  uint64_t now = shell.platform.nowMs(shell.platform.context);
  // An early F6 waits out the rest of the 8-second head start, and a later one fires almost at
  // once.
  shell.platform.startTimer(shell.platform.context, PlaybackTimerDelay(shell.startTime, now));
}

void ShellSave(Shell& shell) {
  if (shell.dialogOpen || CommandTaken(shell)) return;
  std::string path = shell.filePath;
  shell.dialogOpen = true;
  // The dialog runs its own loop, and the flag makes F6 or F7 pressed meanwhile return early.
  bool chosen = shell.platform.askSavePath(shell.platform.context, kSaveDialog, path);
  shell.dialogOpen = false;
  if (!chosen) return;
  shell.filePath = WithDefaultExtension(path, kSaveDialog.defaultExtension);
  SetStatus(shell, kStatusWriteQueued);
  shell.platform.setReadOnly(shell.platform.context);
  // If the render has already finished, the write happens here; otherwise OnRenderComplete sees
  // this bit and posts the write.
  uint8_t before = shell.handOver.fetch_or(kWriteRequested, std::memory_order_acq_rel);
  if (before & kRenderDone) ShellWriteWav(shell);
}

// Every Player field is set before StartThread, and the callbacks reach this Shell through
// player.context.
void ShellTimer(Shell& shell) {
  SetStatus(shell, kStatusPlaying);
  Player& player = shell.player;
  player.audio = shell.platform.audio;
  player.frames = shell.job.frames.get();
  player.publishedFrames = &shell.job.publishedFrames;
  player.songLength = shell.job.songLength;
  player.nowMs = MonotonicMs;
  player.sleepMs = SleepMs;
  player.context = &shell;
  player.progress = OnPlaybackProgress;
  player.failed = OnPlaybackFailed;
  shell.playbackThread = StartThread(PlaybackEntry, &shell, 0, "playback");
  // playRequested stays set, so F6 cannot retry after this failure.
  if (shell.playbackThread == nullptr) SetStatus(shell, kStatusPlaybackFailed);
}

void ShellClose(Shell& shell) { shell.platform.quit(shell.platform.context); }

void ShellDispatch(Shell& shell, ShellEvent event, int value) {
  ShellPlatform& p = shell.platform;
  switch (event) {
    case ShellEvent::kRenderProgress:
      p.setRenderProgress(p.context, value);
      break;
    case ShellEvent::kRenderComplete:
      p.setRenderProgress(p.context, kFullProgress);
      // The bar is set to 100 before the write, so the progress shows complete before the write's
      // status texts appear.
      if (value != 0) ShellWriteWav(shell);
      break;
    case ShellEvent::kPlaybackProgress:
      p.setPlaybackProgress(p.context, value);
      break;
    case ShellEvent::kPlaybackFailed:
      SetStatus(shell, value != 0 ? kStatusNoAudioDevice : kStatusPlaybackFailed);
      break;
  }
}

// Runs only after both handOver bits are set. WriteNewWavFile refuses an existing path, so
// choosing an existing file ends with the failure status.
void ShellWriteWav(Shell& shell) {
  SetStatus(shell, kStatusWriting);
  std::string error;
  if (!WriteNewWavFile(shell.filePath, shell.job.frames.get(), shell.job.capacityFrames, error)) {
    std::fprintf(stderr, "marrowfen: %s\n", error.c_str());
    SetStatus(shell, kStatusWriteFailed);
    return;
  }
  SetStatus(shell, kStatusWriteComplete);
}

void ShellJoinThreads(Shell& shell) {
  // WaitForRender is called only when a render thread was started.
  if (shell.job.thread != nullptr) WaitForRender(shell.job);
  JoinThread(shell.playbackThread);
  shell.playbackThread = nullptr;
}
