// The player against a simulated device and render, both on a fake clock: the device takes
// frames into a buffer of 200 ms and plays 44.1 frames per millisecond once started; a write
// blocks (the clock moves) while the buffer is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/playback.h"

namespace {

constexpr uint64_t kBufferFrames = 8820;
constexpr uint64_t kFramesPerTenMs = 441;

struct Simulation {
  uint64_t clockMs = 0;
  bool started = false;
  uint64_t startMs = 0;
  uint64_t queued = 0;
  std::vector<float> received;
  bool openFails = false;
  int failAfterWrites = -1;
  int writes = 0, opens = 0, closes = 0;
  // The render: all frames at once, or from `renderStartMs` on at `renderFramesPerMs`.
  bool renderAll = true;
  uint64_t renderStartMs = 0, renderFramesPerMs = 0;
  std::atomic<uint32_t> published{0};
  uint32_t songLength = 0;
  std::vector<float> frames;
  std::vector<std::pair<uint64_t, int>> progress;  // (clock, percent)
  int failures = 0;
  bool failedOpen = false;

  uint64_t Played() const {
    return started ? std::min(queued, (clockMs - startMs) * kFramesPerTenMs / 10) : 0;
  }
  void Advance(uint64_t ms) {
    clockMs += ms;
    if (!renderAll) {
      uint64_t rendered = clockMs > renderStartMs ? (clockMs - renderStartMs) * renderFramesPerMs : 0;
      published.store(static_cast<uint32_t>(std::min<uint64_t>(rendered, songLength)));
    }
  }
  void Start() {
    if (!started) {
      started = true;
      startMs = clockMs;
    }
  }
};

Simulation* Sim = nullptr;

void* Open(std::string& error) {
  Sim->opens += 1;
  if (Sim->openFails) {
    error = "no device";
    return nullptr;
  }
  return Sim;
}
bool Write(void*, const float* frames, uint32_t count) {
  Sim->writes += 1;
  if (Sim->failAfterWrites >= 0 && Sim->writes > Sim->failAfterWrites) return false;
  Sim->received.insert(Sim->received.end(), frames, frames + size_t{2} * count);
  Sim->queued += count;
  if (Sim->queued >= kBufferFrames) Sim->Start();
  while (Sim->queued - Sim->Played() > kBufferFrames) Sim->Advance(1);
  return true;
}
void Finish(void*) { Sim->Start(); }
uint64_t Played(void*, uint64_t queued) {
  EXPECT_EQ(queued, Sim->queued);
  return Sim->Played();
}
void Close(void*) { Sim->closes += 1; }
uint64_t Now() { return Sim->clockMs; }
// A player that never sees the end would poll for ever: stop it after ten minutes.
constexpr uint64_t kGiveUpMs = 600000;
void Sleep(uint32_t ms) {
  Sim->Advance(ms);
  if (Sim->clockMs > kGiveUpMs) throw std::runtime_error("the player never ended");
}
void Progress(void*, int percent) { Sim->progress.emplace_back(Sim->clockMs, percent); }
void Failed(void*, bool opened, const std::string&) {
  Sim->failures += 1;
  Sim->failedOpen = !opened;
}

class PlaybackTest : public testing::Test {
 protected:
  Simulation sim;
  void SetUp() override { Sim = &sim; }
  void TearDown() override { Sim = nullptr; }

  void Play(uint32_t songLength, uint32_t firstFrame = 0) {
    sim.songLength = songLength;
    sim.frames.resize(size_t{songLength} * 2);
    for (uint32_t i = 0; i < songLength; ++i) {
      sim.frames[2 * i] = static_cast<float>(i + 1);
      sim.frames[2 * i + 1] = -static_cast<float>(i + 1);
    }
    if (sim.renderAll) sim.published.store(songLength);
    Player player;
    player.audio = AudioOutput{Open, Write, Finish, Played, Close};
    player.frames = sim.frames.data();
    player.publishedFrames = &sim.published;
    player.songLength = songLength;
    player.firstFrame = firstFrame;
    player.nowMs = Now;
    player.sleepMs = Sleep;
    player.progress = Progress;
    player.failed = Failed;
    EXPECT_NO_THROW(RunPlayback(player));
  }

  std::vector<int> Percents() const {
    std::vector<int> values;
    for (auto [ms, percent] : sim.progress) values.push_back(percent);
    return values;
  }
};

TEST_F(PlaybackTest, PlaysEveryFrameInOrderAndReportsThePosition) {
  const uint32_t length = 3 * 44100 + 77;
  Play(length);
  EXPECT_TRUE(sim.received == sim.frames);
  std::vector<int> percents = Percents();
  ASSERT_GE(percents.size(), 10u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  for (size_t i = 1; i < sim.progress.size(); ++i) {
    EXPECT_GE(sim.progress[i].first - sim.progress[i - 1].first, 300u) << "poll " << i;
  }
  // The end is seen on the first poll after the last frame was played.
  uint64_t lastFramePlayedMs = sim.startMs + (uint64_t{length} * 10 + kFramesPerTenMs - 1) / kFramesPerTenMs;
  EXPECT_GE(sim.progress.back().first, lastFramePlayedMs);
  EXPECT_LE(sim.progress.back().first, lastFramePlayedMs + 300);
  EXPECT_EQ(sim.closes, 1);
  EXPECT_EQ(sim.failures, 0);
}

TEST_F(PlaybackTest, FramesNotYetRenderedPlayAsSilenceInTheirPlace) {
  // The render starts 500 ms after playback, at twice real time: it catches up after a while.
  sim.renderAll = false;
  sim.renderStartMs = 500;
  sim.renderFramesPerMs = 2 * kFramesPerTenMs / 10;
  const uint32_t length = 3 * 44100;
  Play(length);
  ASSERT_EQ(sim.received.size(), sim.frames.size());
  uint32_t firstSounding = 0;
  while (firstSounding < length && sim.received[2 * firstSounding] == 0.0f) ++firstSounding;
  EXPECT_GT(firstSounding, 0u);
  EXPECT_LT(firstSounding, length / 2);
  for (uint32_t i = 0; i < length; ++i) {
    float expectedLeft = i < firstSounding ? 0.0f : sim.frames[2 * i];
    ASSERT_EQ(sim.received[2 * i], expectedLeft) << "frame " << i;
  }
  EXPECT_EQ(Percents().back(), 100);
}

TEST_F(PlaybackTest, APieceShorterThanTheDeviceBufferStillPlays) {
  Play(1000);
  EXPECT_TRUE(sim.received == sim.frames);
  EXPECT_EQ(Percents().front(), 0);
  EXPECT_EQ(Percents().back(), 100);
}

// A preview of a part: frames from the first one on, the bar counting from it.
TEST_F(PlaybackTest, APartPlaysFromItsFirstFrame) {
  const uint32_t length = 3 * 44100, first = 44100 + 5;
  Play(length, first);
  EXPECT_TRUE(sim.received == std::vector<float>(sim.frames.begin() + 2 * first, sim.frames.end()));
  const std::vector<int> percents = Percents();
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // Played 2 s: about seven polls, not the ten of the whole song.
  EXPECT_LE(percents.size(), 9u);
}

TEST_F(PlaybackTest, AnEmptySongPlaysNothingAndFillsTheBar) {
  Play(0);
  EXPECT_EQ(sim.opens, 0);
  EXPECT_EQ(Percents(), std::vector<int>{100});
  sim.progress.clear();
  Play(1000, 1000);  // a part with nothing in it
  EXPECT_EQ(sim.opens, 0);
  EXPECT_EQ(Percents(), std::vector<int>{100});
}

TEST_F(PlaybackTest, ADeviceThatCannotBeOpenedEndsThePlayer) {
  sim.openFails = true;
  Play(44100);
  EXPECT_EQ(sim.failures, 1);
  EXPECT_TRUE(sim.failedOpen);
  EXPECT_TRUE(sim.progress.empty());
  EXPECT_EQ(sim.closes, 0);
}

TEST_F(PlaybackTest, ADeviceThatFailsPartWayEndsThePlayer) {
  sim.failAfterWrites = 20;
  Play(5 * 44100);
  EXPECT_EQ(sim.failures, 1);
  EXPECT_FALSE(sim.failedOpen);
  EXPECT_EQ(sim.closes, 1);
  EXPECT_LT(Percents().back(), 100);
}

}  // namespace
