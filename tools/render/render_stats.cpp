#include "tools/render/render_stats.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr unsigned kChannels = 2;
constexpr unsigned long kSampleRate = 44100;

double Decibels(double linear) { return 20.0 * std::log10(linear); }

std::string Print(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}
}  // namespace

bool MeasureFrames(const float* frames, uint32_t frameCount, RenderStats& stats, std::string& error) {
  ebur128_state* meter =
      ebur128_init(kChannels, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  if (meter == nullptr) {
    error = "cannot set up the loudness meter";
    return false;
  }
  bool ok = ebur128_add_frames_float(meter, frames, frameCount) == EBUR128_SUCCESS &&
            ebur128_loudness_global(meter, &stats.integrated) == EBUR128_SUCCESS &&
            ebur128_loudness_range(meter, &stats.range) == EBUR128_SUCCESS;
  stats.samplePeak = stats.truePeak = 0;
  for (unsigned channel = 0; ok && channel < kChannels; ++channel) {
    double sample = 0, between = 0;
    ok = ebur128_sample_peak(meter, channel, &sample) == EBUR128_SUCCESS &&
         ebur128_true_peak(meter, channel, &between) == EBUR128_SUCCESS;
    stats.samplePeak = std::max(stats.samplePeak, sample);
    stats.truePeak = std::max(stats.truePeak, between);
  }
  ebur128_destroy(&meter);
  if (!ok) error = "the loudness meter failed";
  stats.seconds = static_cast<double>(frameCount) / kSampleRate;
  return ok;
}

std::string FormatStats(const RenderStats& s) {
  double minutes = std::floor(s.seconds / 60);
  std::string text = Print("length    %.0f:%05.2f (%.2f s)\n", minutes, s.seconds - minutes * 60, s.seconds);
  text += Print("peak      %.2f dBFS (%.4f), true peak %.2f dBTP\n", Decibels(s.samplePeak), s.samplePeak,
                Decibels(s.truePeak));
  text += Print("loudness  %.1f LUFS integrated, range %.1f LU\n", s.integrated, s.range);
  double factor = s.renderSeconds > 0 ? s.songSeconds / s.renderSeconds : INFINITY;
  double cpuFactor = s.cpuSeconds > 0 ? s.songSeconds / s.cpuSeconds : INFINITY;
  text += Print("speed     %.1f times real time (%.2f s to render; %.1f times per CPU second, %.2f s)\n", factor,
                s.renderSeconds, cpuFactor, s.cpuSeconds);
  return text;
}
