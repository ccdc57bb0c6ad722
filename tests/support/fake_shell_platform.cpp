/*
 * Implements a windowless shell platform for tests. Free functions in an anonymous namespace
 * recover the FakeShellPlatform from the context pointer and record each call into its fields, and
 * Attach installs them in the Shell's platform table. Posted events are queued under a mutex and
 * dispatched only when RunLoop runs, so the test decides when the main loop turns. FakeShell
 * preloads the shell's render buffer with numbered frames, and Run reads a token script that
 * drives play, save, the clock, render reports, the timer and the audio device. The audio device
 * is the process-wide TheFakeAudio, which each FakeShell constructor resets.
 */
#include "tests/support/fake_shell_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/wav_file.h"

// This is a global because the audio callbacks receive only the device handle, or nothing, and not
// the platform context. AudioOpen returns its address as that handle.
FakeAudio TheFakeAudio;

namespace {
// Every platform callback gets the pointer Attach stored in p.context. This cast is valid only
// after Attach has run on the same FakeShellPlatform.
FakeShellPlatform& Fake(void* context) { return *static_cast<FakeShellPlatform*>(context); }

uint64_t NowMs(void* c) { return Fake(c).now; }
void SetStatus(void* c, const char* text) { Fake(c).statuses.push_back(text); }
void SetReadOnly(void* c) { Fake(c).readOnlyCalls += 1; }
void SetRenderProgress(void* c, int percent) { Fake(c).renderProgress.push_back(percent); }
void SetPlaybackProgress(void* c, int percent) { Fake(c).playbackProgress.push_back(percent); }
// Each request logs its delay and also raises pendingTimers. Run's "timer" token insists on
// exactly one pending timer before it fires one.
void StartTimer(void* c, uint32_t delayMs) {
  Fake(c).timers.push_back(delayMs);
  Fake(c).pendingTimers += 1;
}
// Logs the path the shell offers, then consumes the next scripted answer. A nullopt reports a
// cancel: it returns false and leaves path unchanged. A string replaces path. Running out of
// answers aborts the process, so a short script cannot pass silently.
bool AskSavePath(void* c, const SaveDialogRequest&, std::string& path) {
  FakeShellPlatform& fake = Fake(c);
  fake.dialogInitialPaths.push_back(path);
  if (fake.dialogAnswers.empty()) std::abort();  // the script forgot an answer
  std::optional<std::string> answer = fake.dialogAnswers.front();
  fake.dialogAnswers.pop_front();
  if (!answer) return false;
  path = *answer;
  return true;
}
// Render and playback threads call this, so the append happens under postedLock. Nothing is
// dispatched here; events wait for RunLoop.
void Post(void* c, ShellEvent event, int value) {
  FakeShellPlatform& fake = Fake(c);
  std::lock_guard<std::mutex> hold(fake.postedLock);
  fake.posted.emplace_back(event, value);
}
void Quit(void* c) { Fake(c).quit = true; }

void* AudioOpen(std::string& error) {
  TheFakeAudio.opens += 1;
  if (TheFakeAudio.openFails) {
    error = "no such device";
    return nullptr;
  }
  return &TheFakeAudio;
}
// Appends count stereo frames, which is 2 * count floats, so `received` builds up the interleaved
// stream. It never reports a failed write.
bool AudioWrite(void*, const float* frames, uint32_t count) {
  TheFakeAudio.received.insert(TheFakeAudio.received.end(), frames, frames + size_t{2} * count);
  return true;
}
void AudioFinish(void*) {}
// Reports everything queued as already played, which makes playback finish at once.
uint64_t AudioPlayed(void*, uint64_t queued) { return queued; }
void AudioClose(void*) { TheFakeAudio.closes += 1; }
}  // namespace

AudioOutput InstantAudioOutput() {
  AudioOutput audio;
  audio.open = AudioOpen;
  audio.write = AudioWrite;
  audio.finish = AudioFinish;
  audio.played = AudioPlayed;
  audio.close = AudioClose;
  return audio;
}

void FakeShellPlatform::Attach(Shell& shell) {
  ShellPlatform& p = shell.platform;
  p.context = this;
  p.nowMs = NowMs;
  p.setStatus = SetStatus;
  p.setReadOnly = SetReadOnly;
  p.setRenderProgress = SetRenderProgress;
  p.setPlaybackProgress = SetPlaybackProgress;
  p.startTimer = StartTimer;
  p.askSavePath = AskSavePath;
  p.post = Post;
  p.quit = Quit;
  p.audio = InstantAudioOutput();
}

// Swaps the queue out under the lock and dispatches after releasing it. A handler can then post
// again without deadlock, and whatever it posts waits for the next RunLoop.
void FakeShellPlatform::RunLoop(Shell& shell) {
  std::vector<std::pair<ShellEvent, int>> events;
  {
    std::lock_guard<std::mutex> hold(postedLock);
    events.swap(posted);
  }
  for (auto [event, value] : events) ShellDispatch(shell, event, value);
}

namespace {
constexpr uint32_t kTailFrames = 5;
}

// Frame i holds (i + 1, -(i + 1)), so every sample is distinct and the two channels can be told
// apart. For example, songLength 3 gives 1,-1, 2,-2, 3,-3 followed by kTailFrames zero frames,
// which calloc already left zeroed. publishedFrames is set to songLength, so the whole song counts
// as published. TheFakeAudio is reset so counts from an earlier test do not carry over.
FakeShell::FakeShell(uint32_t songLength) {
  fake.Attach(shell);
  shell.startTime = fake.now;
  uint32_t capacity = songLength + kTailFrames;
  auto* frames = static_cast<float*>(std::calloc(size_t{capacity} * 2, sizeof(float)));
  for (uint32_t i = 0; i < songLength; ++i) {
    frames[2 * i] = static_cast<float>(i + 1);
    frames[2 * i + 1] = -static_cast<float>(i + 1);
  }
  shell.job.frames = std::unique_ptr<float, void (*)(void*)>(frames, std::free);
  shell.job.songLength = songLength;
  shell.job.capacityFrames = capacity;
  shell.job.publishedFrames.store(songLength);
  TheFakeAudio = FakeAudio{};
}

FakeShell::~FakeShell() { ShellJoinThreads(shell); }

// The expected file is the WAV header for capacityFrames followed by the raw buffer at 8 bytes per
// frame (two floats). The silent tail is included.
std::string FakeShell::ExpectedWav() const {
  std::array<uint8_t, kWavHeaderBytes> header = WavHeader(shell.job.capacityFrames);
  std::string bytes(header.begin(), header.end());
  bytes.append(reinterpret_cast<const char*>(shell.job.frames.get()), size_t{shell.job.capacityFrames} * 8);
  return bytes;
}

// Tokens run in order. An unknown token, or "timer" without exactly one pending timer, records a
// failure and stops the script. An F7 answer is queued before ShellSave because the save consumes
// it from the dialog during the call. A relative name is joined to dir.
void FakeShell::Run(const std::string& script) {
  std::istringstream tokens(script);
  std::string token;
  RenderHost host = ShellRenderHost(shell);
  while (tokens >> token) {
    if (token == "F6") {
      ShellPlay(shell);
    } else if (token.rfind("F7=", 0) == 0) {
      std::string answer = token.substr(3);
      if (answer == "cancel") {
        fake.dialogAnswers.push_back(std::nullopt);
      } else {
        fake.dialogAnswers.push_back(answer[0] == '/' ? answer : dir / answer);
      }
      ShellSave(shell);
    } else if (token.rfind("t+", 0) == 0) {
      // "t+250" advances the clock by 250 ms. stoull throws if the token is not a number.
      fake.now += std::stoull(token.substr(2));
    } else if (token.rfind("progress=", 0) == 0) {
      // The "progress=" and "done" tokens call the render host's callbacks on the test thread,
      // standing in for the render thread.
      host.progress(host.context, std::stoi(token.substr(9)));
    } else if (token == "done") {
      host.complete(host.context);
    } else if (token == "loop") {
      fake.RunLoop(shell);
    } else if (token == "timer") {
      if (fake.pendingTimers != 1) {
        ADD_FAILURE() << "no timer to fire";
        return;
      }
      fake.pendingTimers -= 1;
      ShellTimer(shell);
    } else if (token == "played") {
      // Joins the shell's threads first, so everything the playback thread posted is queued before
      // the loop runs.
      ShellJoinThreads(shell);
      fake.RunLoop(shell);
    } else if (token == "nodevice") {
      TheFakeAudio.openFails = true;
    } else if (token == "close") {
      ShellClose(shell);
    } else {
      ADD_FAILURE() << "unknown token " << token;
      return;
    }
  }
}
