// WAV export: a RIFF/WAVE file of 32-bit float stereo at 44,100 Hz whose data chunk is the
// whole RenderBuffer, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kWavHeaderBytes = 44;

// The 44-byte header for a RenderBuffer of `frames` frames.
std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t frames);

// Writes header and frames; false with the reason in `error` if any write fails.
bool WriteWavStream(std::FILE* file, const float* frames, uint32_t frameCount, std::string& error);

// Creates `path` only if it does not exist yet. On any failure the file it created is
// removed again and an existing file is never touched.
bool WriteNewWavFile(const std::string& path, const float* frames, uint32_t frameCount, std::string& error);

// Writes the output `path` names (app/platform/output_target.h): a file is replaced only once
// complete, so a failure leaves neither a partial file nor a changed one; a device, FIFO or
// socket is written straight to, and "-" is standard output.
bool ReplaceWavFile(const std::string& path, const float* frames, uint32_t frameCount, std::string& error);
