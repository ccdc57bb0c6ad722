#include "app/wav_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/platform/files.h"
#include "app/platform/output_target.h"

namespace {
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kBytesPerFrame = 8;

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string Reason() { return std::strerror(errno); }
}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t frames) {
  const uint32_t dataBytes = frames * kBytesPerFrame;
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutU32(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutU32(&h[16], 16);
  PutU16(&h[20], kFormatFloat);
  PutU16(&h[22], kChannels);
  PutU32(&h[24], kSampleRate);
  PutU32(&h[28], kSampleRate * kBytesPerFrame);
  PutU16(&h[32], kBytesPerFrame);
  PutU16(&h[34], 32);
  std::memcpy(&h[36], "data", 4);
  PutU32(&h[40], dataBytes);
  return h;
}

bool WriteWavStream(std::FILE* file, const float* frames, uint32_t frameCount, std::string& error) {
  std::array<uint8_t, kWavHeaderBytes> header = WavHeader(frameCount);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    error = "write failed: " + Reason();
    return false;
  }
  const size_t count = size_t{frameCount} * 2;
  if (std::fwrite(frames, sizeof(float), count, file) != count) {
    error = "write failed: " + Reason();
    return false;
  }
  if (std::fflush(file) != 0) {
    error = "write failed: " + Reason();
    return false;
  }
  return true;
}

bool WriteNewWavFile(const std::string& path, const float* frames, uint32_t frameCount, std::string& error) {
  std::FILE* file = OpenNewFile(path);
  if (file == nullptr) {
    error = path + ": cannot create: " + Reason();
    return false;
  }
  bool ok = WriteWavStream(file, frames, frameCount, error);
  if (std::fclose(file) != 0 && ok) {
    error = "write failed: " + Reason();
    ok = false;
  }
  if (!ok) {
    error = path + ": " + error;
    std::remove(path.c_str());
  }
  return ok;
}

bool ReplaceWavFile(const std::string& path, const float* frames, uint32_t frameCount, std::string& error) {
  OutputTarget target;
  if (!OpenOutput(path, OutputContent::kBinary, target, error)) return false;
  if (!WriteWavStream(target.file, frames, frameCount, error)) {
    error = path + ": " + error;
    AbandonOutput(target);
    return false;
  }
  return FinishOutput(target, error);
}
