/*
 * Measures a render with libebur128: the written range as a whole, and each channel strip on its
 * own. MeasureFrames reads the finished interleaved stereo buffer once and gives length, sample
 * and true peak, integrated loudness and loudness range. The strip meters are used in order:
 * CreateStripMeters before the render, MeterStrips on every tick from the render thread, then
 * FinishStripMeters, which reads the figures and frees everything. A strip's meter gets nothing
 * until the strip first sounds, and is then handed the silence that came before. FormatStats and
 * FormatChannelStats turn the figures into the text printed by --stats.
 */
#include "tools/render/render_stats.h"

#include <ebur128.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
// Stereo: every meter is set up for two interleaved lanes.
constexpr unsigned kChannels = 2;
constexpr unsigned long kSampleRate = 44100;
// Round to nearest, no flushing, every exception masked.
constexpr unsigned int kMeterMxcsr = 0x1F80;

// A zero peak gives negative infinity, so a silent render prints -inf dBFS.
double Decibels(double linear) { return 20.0 * std::log10(linear); }

// Takes up to four doubles; callers pass the channel index as a double for %7.0f. Output longer
// than 159 characters is cut off.
std::string Print(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}
}  // namespace

// Expects interleaved stereo frames. The peaks are the larger of the two channels, and the meter
// is destroyed on every path after a successful init. seconds is set even when measuring fails.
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
  // Reset before the loop, so a failing call leaves the peaks at zero rather than stale.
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
  // Splits the length into minutes and seconds, e.g. 125.3 s prints as "2:05.30 (125.30 s)".
  double minutes = std::floor(s.seconds / 60);
  std::string text = Print("length    %.0f:%05.2f (%.2f s)\n", minutes, s.seconds - minutes * 60, s.seconds);
  text += Print("peak      %.2f dBFS (%.4f), true peak %.2f dBTP\n", Decibels(s.samplePeak), s.samplePeak,
                Decibels(s.truePeak));
  text += Print("loudness  %.1f LUFS integrated, range %.1f LU\n", s.integrated, s.range);
  // A zero time gives an infinite factor instead of dividing by zero.
  double factor = s.renderSeconds > 0 ? s.songSeconds / s.renderSeconds : INFINITY;
  double cpuFactor = s.cpuSeconds > 0 ? s.songSeconds / s.cpuSeconds : INFINITY;
  text += Print("speed     %.1f times real time (%.2f s to render; %.1f times per CPU second, %.2f s)\n", factor,
                s.renderSeconds, cpuFactor, s.cpuSeconds);
  return text;
}

// Owns one loudness meter per metered strip, plus that strip's running figures; first and end
// limit metering to the written range.
struct StripMeters {
  uint64_t first = 0, end = 0;
  ebur128_state* meters[kMeteredChannels] = {};
  // Frames of silence not yet given to a channel's meter: a channel's meter starts at its
  // first sound, with the silence before it, so that silent channels cost nothing.
  uint64_t pendingSilence[kMeteredChannels] = {};
  ChannelStats stats[kMeteredChannels];
  // Reused for every channel on every tick, so its storage is not allocated again each time.
  std::vector<double> lanes;  // one channel's frames of the tick, interleaved
  bool failed = false;
};

// If any init fails, FinishStripMeters destroys the meters created so far (it skips null entries)
// and deletes m.
StripMeters* CreateStripMeters(uint64_t first, uint64_t end, std::string& error) {
  auto* m = new StripMeters;
  m->first = first;
  m->end = end;
  for (ebur128_state*& meter : m->meters) {
    meter = ebur128_init(kChannels, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (meter == nullptr) {
      error = "cannot set up the channels' loudness meters";
      std::string ignored;
      ChannelStats unused[kMeteredChannels];
      FinishStripMeters(m, unused, ignored);
      return nullptr;
    }
  }
  return m;
}

namespace {
// Feeds the silence in chunks of at most 4096 frames from one static zeroed stereo buffer.
bool FeedSilence(ebur128_state* meter, uint64_t frames) {
  static const double kSilence[2 * 4096] = {};
  while (frames > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, 4096));
    if (ebur128_add_frames_double(meter, kSilence, n) != EBUR128_SUCCESS) return false;
    frames -= n;
  }
  return true;
}
}  // namespace

void MeterStrips(StripMeters* m, uint32_t position, const StereoPair* outputs, uint32_t samples) {
  // The render thread runs with its own rounding mode; the meters want the usual one.
  const unsigned int saved = _mm_getcsr();
  _mm_setcsr(kMeterMxcsr);
  // Clips the tick [position, position + samples) to [first, end). E.g. a tick at 44032 of 512
  // samples with first 44100 meters frames 44100 to 44543; a tick wholly outside the range skips
  // the loop.
  const uint64_t from = std::max<uint64_t>(position, m->first);
  const uint64_t to = std::min<uint64_t>(uint64_t{position} + samples, m->end);
  for (int c = 0; c < kMeteredChannels && from < to; ++c) {
    ChannelStats& s = m->stats[c];
    m->lanes.clear();
    bool sound = false;
    for (uint64_t f = from; f < to; ++f) {
      // outputs is laid out frame by frame, with kMeteredChannels stereo pairs for each frame.
      const StereoPair out = outputs[(f - position) * kMeteredChannels + c];
      const double left = Lane0(out), right = Lane1(out);
      sound = sound || left != 0.0 || right != 0.0;
      // Only the first clip of each strip is recorded and reported, at once on stderr; a negative
      // clipsAt means none has been seen yet.
      if (s.clipsAt < 0 && (std::fabs(left) > 1.0 || std::fabs(right) > 1.0)) {
        s.clipsAt = static_cast<double>(f) / kSampleRate;
        std::fprintf(stderr, "marrowfen-render: channel %d clips at %.3f s (%+.2f dBFS)\n", c, s.clipsAt,
                     Decibels(std::max(std::fabs(left), std::fabs(right))));
      }
      m->lanes.push_back(left);
      m->lanes.push_back(right);
    }
    const size_t frames = m->lanes.size() / kChannels;
    // Silence before a strip first sounds is only counted. Once it has sounded, every later tick
    // is fed to its meter, silent ones included.
    if (!s.sounded && !sound) {
      m->pendingSilence[c] += frames;
      continue;
    }
    s.sounded = true;
    bool ok = FeedSilence(m->meters[c], m->pendingSilence[c]) &&
              ebur128_add_frames_double(m->meters[c], m->lanes.data(), frames) == EBUR128_SUCCESS;
    // Cleared even when feeding fails; the failure itself is kept in failed.
    m->pendingSilence[c] = 0;
    if (!ok) m->failed = true;
  }
  _mm_setcsr(saved);
}

// Feeds each strip's trailing silence so its loudness covers the range up to end. After the first
// failure the remaining strips are no longer measured, but their figures are still copied and
// their meters destroyed. m is deleted in every case and must not be used afterwards.
bool FinishStripMeters(StripMeters* m, ChannelStats (&channels)[kMeteredChannels], std::string& error) {
  bool ok = !m->failed;
  for (int c = 0; c < kMeteredChannels; ++c) {
    ChannelStats& s = m->stats[c];
    if (ok && s.sounded) {
      ebur128_state* meter = m->meters[c];
      ok = FeedSilence(meter, m->pendingSilence[c]) &&
           ebur128_loudness_global(meter, &s.integrated) == EBUR128_SUCCESS;
      for (unsigned lane = 0; ok && lane < kChannels; ++lane) {
        double sample = 0, between = 0;
        ok = ebur128_sample_peak(meter, lane, &sample) == EBUR128_SUCCESS &&
             ebur128_true_peak(meter, lane, &between) == EBUR128_SUCCESS;
        s.samplePeak = std::max(s.samplePeak, sample);
        s.truePeak = std::max(s.truePeak, between);
      }
    }
    channels[c] = s;
    if (m->meters[c] != nullptr) ebur128_destroy(&m->meters[c]);
  }
  delete m;
  if (!ok) error = "a channel's loudness meter failed";
  return ok;
}

std::string FormatChannelStats(const ChannelStats (&channels)[kMeteredChannels]) {
  std::string text = "channel   peak dBFS   true peak dBTP   loudness LUFS\n";
  std::string silent;
  for (int c = 0; c < kMeteredChannels; ++c) {
    const ChannelStats& s = channels[c];
    // Strips that never sounded are gathered onto one line, e.g. "silent: 3 9".
    if (!s.sounded) {
      silent += " " + std::to_string(c);
      continue;
    }
    text += Print("%7.0f   %9.2f   %14.2f   %13.1f", c, Decibels(s.samplePeak), Decibels(s.truePeak), s.integrated);
    // The exact time is known only for a sample above full scale, which MeterStrips records; a
    // strip that goes over only in true peak prints "(true peak)".
    if (s.samplePeak > 1.0 || s.truePeak > 1.0) {
      text += s.clipsAt >= 0 ? Print("   CLIPS (first at %.3f s)", s.clipsAt) : "   CLIPS (true peak)";
    }
    text += "\n";
  }
  if (!silent.empty()) text += "silent:" + silent + "\n";
  return text;
}
