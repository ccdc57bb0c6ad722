// A window system for the shell without a window: it records what the shell shows and
// asks for, answers the save dialog from a script, keeps posted events until the test runs
// its "main loop", and lets the test move the clock and fire the timer.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "tests/support/temp_dir.h"

struct FakeShellPlatform {
  uint64_t now = 0;  // ms
  std::vector<std::string> statuses;
  int readOnlyCalls = 0;
  std::vector<int> renderProgress;
  std::vector<int> playbackProgress;
  std::vector<uint32_t> timers;  // every delay asked for
  int pendingTimers = 0;
  // Answers of the save dialog in order: a path, or nullopt for "cancelled".
  std::deque<std::optional<std::string>> dialogAnswers;
  std::vector<std::string> dialogInitialPaths;  // what each dialog opened with
  bool quit = false;

  std::mutex postedLock;  // posts come from the render and playback threads
  std::vector<std::pair<ShellEvent, int>> posted;

  // Fills the shell's platform table with this fake (and the instant audio device below).
  void Attach(Shell& shell);
  // The main loop: dispatches every event posted so far, in order.
  void RunLoop(Shell& shell);
};

// An audio device that plays whatever it is given at once, for the shell's tests. One at a
// time; Reset before each use.
struct FakeAudio {
  bool openFails = false;
  int opens = 0;
  int closes = 0;
  std::vector<float> received;
};
extern FakeAudio TheFakeAudio;
AudioOutput InstantAudioOutput();

// A shell whose piece is already in its RenderBuffer, without the engine: frame i is
// (i + 1, -(i + 1)), then a silent tail of a few frames. Files go to `dir`.
struct FakeShell {
  TempDir dir;
  FakeShellPlatform fake;
  Shell shell;

  explicit FakeShell(uint32_t songLength);
  ~FakeShell();

  // The file a write must produce.
  std::string ExpectedWav() const;

  // Runs a script of space-separated events:
  //   F6, F7=NAME (the dialog answers NAME, in `dir` unless absolute), F7=cancel,
  //   t+MS (the clock moves), progress=P and done (the render thread reports),
  //   loop (the main loop runs what was posted), timer (the pending timer fires),
  //   played (the playback thread ends, then a loop), nodevice (the audio device will not
  //   open), close.
  void Run(const std::string& script);
};
