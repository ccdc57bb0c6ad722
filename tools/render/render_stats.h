// The figures marrowfen-render --stats prints after a render: length, peaks, loudness by
// EBU R 128 (measured by libebur128) and the speed of the render.
#pragma once

#include <cstdint>
#include <string>

#include "core/stereo.h"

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

constexpr int kMeteredChannels = 16;

// The figures of one channel strip's output.
struct ChannelStats {
  bool sounded = false;     // any sample other than zero
  double samplePeak = 0;    // linear
  double truePeak = 0;      // linear
  double integrated = 0;    // LUFS
  double clipsAt = -1;      // seconds of the first sample beyond full scale, -1 if none
};

// Meters for the 16 strips, fed tick by tick from the render thread, over the frames
// [first, end) of the render.
struct StripMeters;
StripMeters* CreateStripMeters(uint64_t first, uint64_t end, std::string& error);
// Takes a tick's strip outputs (16 pairs per sample, channel 0 first) from frame `position`.
// Tells on stderr, at once, the first time a channel goes beyond full scale.
void MeterStrips(StripMeters* meters, uint32_t position, const StereoPair* outputs, uint32_t samples);
// Reads the figures and frees the meters. False with the reason in `error` if a meter failed.
bool FinishStripMeters(StripMeters* meters, ChannelStats (&channels)[kMeteredChannels], std::string& error);
// A table of the channels that sounded (peak, true peak, loudness, a mark where one clips),
// then which were silent throughout.
std::string FormatChannelStats(const ChannelStats (&channels)[kMeteredChannels]);
