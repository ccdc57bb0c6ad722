/*
 * Parses channel lists into a bit set and time points into sample frames at 44,100 Hz. Malformed
 * text is rejected with a message that quotes it.
 */
#include "tools/common/preview_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kChannels = 16;
constexpr double kSampleRate = 44100.0;
constexpr double kBeatsPerBar = 4.0;
constexpr double kSecondsPerMinute = 60.0;
// Far beyond any song (a song ends within about 3.4 hours), small enough to convert exactly.
constexpr double kMostSeconds = 1e6;

// strtod alone would accept leading whitespace and a plus sign, so both are refused first.
// Trailing text, range errors, infinities and NaN then fail.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

bool ParseChannel(const std::string& text, int& channel) {
  // At most two digits, so "007" is refused while "00" and "09" give 0 and 9.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  channel = std::atoi(text.c_str());
  return channel < kChannels;
}
}  // namespace

// Comma-separated items, each a channel or "a-b" with a <= b, and overlapping items set the same
// bits. "4-7,12" sets bits 4-7 and 12. An empty item, as in "1,,2" or after a trailing comma,
// fails.
bool ParseChannelList(const std::string& text, ChannelSet& channels, std::string& error) {
  channels = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only the first dash splits an item; "4-5-6" fails because "5-6" has a non-digit.
    const size_t dash = item.find('-');
    int first = 0, last = 0;
    bool ok = dash == std::string::npos
                  ? ParseChannel(item, first) && ParseChannel(item, last)
                  : ParseChannel(item.substr(0, dash), first) && ParseChannel(item.substr(dash + 1), last) &&
                        first <= last;
    if (!ok) {
      error = "\"" + item + "\" in \"" + text + "\" is not a channel 0-15 or a range such as 4-7";
      return false;
    }
    for (int c = first; c <= last; ++c) channels |= static_cast<ChannelSet>(1u << c);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool ParseTimePoint(const std::string& text, float tempo, uint64_t& frame, std::string& error) {
  const size_t colon = text.find(':');
  double seconds = 0;
  if (colon == std::string::npos) {
    if (!ParseNumber(text, seconds) || seconds < 0 || seconds > kMostSeconds) {
      error = "\"" + text + "\" is not a time: give seconds (12.5) or bar:beat (9:1)";
      return false;
    }
  } else {
    double bar = 0, beat = 0;
    // The bar must be whole, while the beat may be fractional.
    if (!ParseNumber(text.substr(0, colon), bar) || !ParseNumber(text.substr(colon + 1), beat) || bar < 1 ||
        beat < 1 || bar != std::floor(bar) || bar > kMostSeconds || beat > kMostSeconds) {
      error = "\"" + text + "\" is not bar:beat: give a whole bar from 1 and a beat from 1 (9:1, 9:2.5)";
      return false;
    }
    // "9:2.5" at 120 bpm gives (8*4 + 1.5) * 60 / 120 = 16.75 s, which is frame 738,675.
    seconds = ((bar - 1) * kBeatsPerBar + (beat - 1)) * kSecondsPerMinute / tempo;
    // A slow tempo can push an in-range bar:beat past the limit, so the result is checked again.
    if (seconds > kMostSeconds) {
      error = "\"" + text + "\" lies beyond any song";
      return false;
    }
  }
  // llround rounds halves away from zero, and the bounded seconds keep the product well inside 64
  // bits.
  frame = static_cast<uint64_t>(std::llround(seconds * kSampleRate));
  return true;
}
