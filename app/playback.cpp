#include "app/playback.h"

#include <algorithm>

namespace {
constexpr int kFullProgress = 100;

const float kSilence[2 * kPlaybackChunkFrames] = {};

// One poll of the device position: reports it, and true once the whole Song is played
// (the device is closed before the last report, so that its output is complete by then).
bool Poll(const Player& player, void* device, uint64_t queued) {
  const uint64_t length = player.songLength - player.firstFrame;
  uint64_t position = player.audio.played(device, queued);
  if (position >= length) {
    player.audio.close(device);
    player.progress(player.context, kFullProgress);
    return true;
  }
  // 64-bit: position x 100 does not overflow for any Song length.
  player.progress(player.context, static_cast<int>(position * kFullProgress / length));
  return false;
}
}  // namespace

void RunPlayback(const Player& player) {
  if (player.songLength <= player.firstFrame) {
    player.progress(player.context, kFullProgress);
    return;
  }
  std::string error;
  void* device = player.audio.open(error);
  if (device == nullptr) {
    player.failed(player.context, false, error);
    return;
  }
  uint64_t lastPoll = player.nowMs();
  if (Poll(player, device, 0)) return;

  const uint32_t length = player.songLength - player.firstFrame;
  const float* frames = player.frames + size_t{2} * player.firstFrame;
  uint32_t queued = 0;
  while (queued < length) {
    uint32_t count = std::min(kPlaybackChunkFrames, length - queued);
    uint32_t published = player.publishedFrames->load(std::memory_order_acquire);
    uint32_t ready = published > player.firstFrame ? published - player.firstFrame : 0;
    const float* source = kSilence;
    if (ready > queued) {
      count = std::min(count, ready - queued);
      source = frames + size_t{2} * queued;
    }
    if (!player.audio.write(device, source, count)) {
      player.audio.close(device);
      player.failed(player.context, true, "the audio device stopped");
      return;
    }
    queued += count;
    if (queued == length) player.audio.finish(device);
    uint64_t now = player.nowMs();
    if (now - lastPoll >= kPlaybackPollMs) {
      lastPoll = now;
      if (Poll(player, device, queued)) return;
    }
  }
  for (;;) {
    player.sleepMs(kPlaybackPollMs);
    if (Poll(player, device, queued)) return;
  }
}
