/*
 * Builds the 44-byte WAV header and writes it followed by the raw float frames. WriteNewWavFile
 * and ReplaceWavFile both use WriteWavStream: the first creates a fresh file and removes it on
 * failure, and the second lets the output target decide when the result replaces anything. Error
 * texts carry strerror(errno), and the path is put in front by the file-level functions.
 */
#include "app/wav_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/platform/files.h"
#include "app/platform/output_target.h"
#include "core/little_endian.h"

namespace {
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kSampleRate = 44100;
// Two 4-byte floats, one per channel.
constexpr uint32_t kBytesPerFrame = 8;


// Reads errno, so it has to run right after the call that failed.
std::string Reason() { return std::strerror(errno); }
}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t frames) {
  // For 44100 frames, dataBytes is 352800 and the RIFF size is 352836: the 44-byte header minus
  // the 8 bytes of "RIFF" and the size field.
  const uint32_t dataBytes = frames * kBytesPerFrame;
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  WriteU32LE(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  WriteU32LE(&h[16], 16);
  WriteU16LE(&h[20], kFormatFloat);
  WriteU16LE(&h[22], kChannels);
  WriteU32LE(&h[24], kSampleRate);
  // Bytes per second, 44100 × 8 = 352800.
  WriteU32LE(&h[28], kSampleRate * kBytesPerFrame);
  WriteU16LE(&h[32], kBytesPerFrame);
  WriteU16LE(&h[34], 32);
  std::memcpy(&h[36], "data", 4);
  WriteU32LE(&h[40], dataBytes);
  return h;
}

bool WriteWavStream(std::FILE* file, const float* frames, uint32_t frameCount, std::string& error) {
  std::array<uint8_t, kWavHeaderBytes> header = WavHeader(frameCount);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    error = "write failed: " + Reason();
    return false;
  }
  // The count is in floats, two per frame, and is computed in size_t so the doubling cannot wrap
  // in 32 bits.
  const size_t count = size_t{frameCount} * 2;
  if (std::fwrite(frames, sizeof(float), count, file) != count) {
    error = "write failed: " + Reason();
    return false;
  }
  // Flushing makes errors from buffered writes show up here, with their errno, instead of at
  // close.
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
  // A close error is reported only when the writes succeeded, so the first reason is the one kept.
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
