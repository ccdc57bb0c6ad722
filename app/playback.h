// Playback: feeds the RenderBuffer to the default audio device while the render thread may
// still be filling it, and reports the play position. Only frames the render thread has
// published are played; a frame not yet rendered when its turn comes plays as silence, so
// the device's position always equals the frame index and the piece keeps its timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The audio device of one backend (ALSA now, wave-out later).
struct AudioOutput {
  // Opens the default device for 32-bit float stereo at 44,100 Hz; null with the reason in
  // `error` if it cannot.
  void* (*open)(std::string& error) = nullptr;
  // Queues `count` interleaved frames, blocking while the device is full. False once the
  // device has failed.
  bool (*write)(void* device, const float* frames, uint32_t count) = nullptr;
  // Called once every frame is queued: a device still waiting for a fuller buffer starts.
  void (*finish)(void* device) = nullptr;
  // How many of the `queued` frames written so far the device has played.
  uint64_t (*played)(void* device, uint64_t queued) = nullptr;
  void (*close)(void* device) = nullptr;
};

constexpr uint32_t kPlaybackPollMs = 300;
// Frames queued per write: small enough to follow the render closely (23 ms).
constexpr uint32_t kPlaybackChunkFrames = 1024;

struct Player {
  AudioOutput audio;
  const float* frames = nullptr;  // the RenderBuffer, interleaved left/right
  const std::atomic<uint32_t>* publishedFrames = nullptr;  // frames the render has stored
  uint32_t songLength = 0;  // frames to play
  uint32_t firstFrame = 0;  // where playing starts (a preview of a part); progress counts from it
  uint64_t (*nowMs)() = nullptr;
  void (*sleepMs)(uint32_t milliseconds) = nullptr;
  // Reports, called on the playback thread; they must not block it.
  void* context = nullptr;
  void (*progress)(void* context, int percent) = nullptr;  // 0..100, first 0, last 100
  // `opened` tells whether the device was open (and then failed) or could not be opened.
  void (*failed)(void* context, bool opened, const std::string& reason) = nullptr;
};

// The playback thread's work: returns once the device has played the Song's length (or at
// once for a Song of length 0, whose progress is 100 without playing), or when the device
// cannot be opened or fails.
void RunPlayback(const Player& player);
