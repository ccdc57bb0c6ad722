// The figures marrowfen-render --stats prints after a render: length, peaks, loudness by
// EBU R 128 (measured by libebur128) and the speed of the render.
#pragma once

#include <cstdint>
#include <string>

struct RenderStats {
  double seconds = 0;          // length of the measured frames (the WAV file)
  double songSeconds = 0;      // length of the song, what the render computed
  double samplePeak = 0;       // largest magnitude of any sample, linear
  double truePeak = 0;         // between samples too (4 times oversampled), linear
  double integrated = 0;       // LUFS; -inf for silence
  double range = 0;            // loudness range, LU
  double renderSeconds = 0;    // wall-clock time of the render
  double cpuSeconds = 0;       // processor time of the render
};

// Measures interleaved stereo float frames at 44,100 Hz. False with a reason in `error` when
// the meter cannot be set up.
bool MeasureFrames(const float* frames, uint32_t frameCount, RenderStats& stats, std::string& error);

// Four lines, one per figure, for people to read.
std::string FormatStats(const RenderStats& stats);
