// The wave-out ring on Wine's audio device, with ALSA's default device routed to a raw file
// (MARROWFEN_PLAYED names it): for lengths around the ring's header size and the playback
// chunk, every frame written reaches the device once and in order, and the position reaches
// the frames queued after finish. Run by ctest with that routing (tests/windows/e2e.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/win32/wave_out.h"
#include "app/playback.h"

namespace {
constexpr uint64_t kTimeoutMs = 20000;
constexpr DWORD kPauseMs = 1500;  // more than the ring holds (0.74 s)

std::vector<float> ReadFloats(const std::string& path) {
  std::vector<float> values;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return values;
  float value;
  while (std::fread(&value, sizeof value, 1, file) == 1) values.push_back(value);
  std::fclose(file);
  return values;
}

// Frame f holds (f + 1, -(f + 1)): no frame is silent, so padding and losses show.
std::vector<float> Pattern(uint32_t frames) {
  std::vector<float> samples(size_t{2} * frames);
  for (uint32_t f = 0; f < frames; ++f) {
    samples[2 * f] = static_cast<float>(f + 1);
    samples[2 * f + 1] = -static_cast<float>(f + 1);
  }
  return samples;
}
}  // namespace

TEST(WaveOut, EveryFrameReachesTheDeviceOnceInOrder) {
  const char* played = std::getenv("MARROWFEN_PLAYED");
  ASSERT_NE(played, nullptr) << "MARROWFEN_PLAYED names the raw file ALSA's default device writes";
  AudioOutput audio = WaveOutput();
  // Within one header, exactly one, one more; exactly the ring (the next header to fill is
  // the first one, still with the device), one more, past the ring; RunPlayback's chunks
  // that do not divide a header.
  // Written at once, or with a pause before the last chunk in which the device plays all
  // it has (as when the render falls behind), so that the ring's headers come back.
  for (bool pause : {false, true})
  for (uint32_t frames : {1u, 1000u, 4096u, 4097u, 8u * 4096u, 8u * 4096u + 1u, 10u * 4096u, 12345u}) {
    SCOPED_TRACE(std::to_string(frames) + (pause ? " frames with a pause" : " frames at once"));
    std::string error;
    void* device = audio.open(error);
    ASSERT_NE(device, nullptr) << error;
    std::vector<float> samples = Pattern(frames);
    uint32_t queued = 0;
    while (queued < frames) {
      uint32_t count = std::min(kPlaybackChunkFrames, frames - queued);
      if (pause && queued + count == frames) Sleep(kPauseMs);
      ASSERT_TRUE(audio.write(device, samples.data() + size_t{2} * queued, count));
      queued += count;
    }
    audio.finish(device);
    // Polled as RunPlayback polls, and closed as it closes, once the position is there.
    uint64_t start = GetTickCount64();
    uint64_t position = 0;
    do {
      Sleep(kPlaybackPollMs);
      position = audio.played(device, queued);
      ASSERT_LE(position, queued);
    } while (position < queued && GetTickCount64() - start < kTimeoutMs);
    EXPECT_EQ(position, queued);
    audio.close(device);

    // Each opening of the device starts the file anew. The device plays silence while it
    // runs dry (in the pause, and after the end), so the sounding frames are compared.
    std::vector<float> written = ReadFloats(played);
    std::vector<float> sounding;
    for (size_t k = 0; k + 1 < written.size(); k += 2) {
      if (written[k] != 0.0f || written[k + 1] != 0.0f) sounding.insert(sounding.end(), {written[k], written[k + 1]});
    }
    ASSERT_EQ(sounding.size(), samples.size());
    size_t first = 0;
    while (first < samples.size() && sounding[first] == samples[first]) ++first;
    EXPECT_EQ(first, samples.size()) << "the device got another frame at frame " << first / 2;
  }
}
