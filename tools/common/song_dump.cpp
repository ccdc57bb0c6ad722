/*
 * Renders a song as text. It reads the song's header and decodes its tracks through the
 * sequencer's song functions, then writes one summary line. Each track gets a heading and, when it
 * has events, a column header and one row per event. Sample times are the tick multiplied by
 * samplesPerTick, and seconds divide those by a fixed 44100 Hz.
 */
#include "tools/common/song_dump.h"

#include <cstdio>

namespace {
constexpr double kSampleRate = 44100.0;
constexpr uint32_t kPitchBendCentre = 128;
// Controllers from 112 up are drum triggers; controller 112 is shown as key 60, C4.
constexpr uint32_t kFirstTrigger = 112;
constexpr uint32_t kTriggerKeyOffset = 52;  // trigger controller x strikes key x - 52

// Any kind other than note-on or controller is printed as note-off.
const char* KindName(uint32_t kind) {
  if (kind == kNoteOnTrack) return "note-on";
  if (kind == kControllerTrack) return "controller";
  return "note-off";
}

// Formats into a 256-byte buffer, so anything longer than 255 characters is cut off; rows are
// built from several short appends.
template <typename... Args>
void Append(std::string& out, const char* format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}
}  // namespace

std::string KeyName(uint32_t key) {
  static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Example: key 61 gives "C#" and 61 / 12 - 1 = 4, so "C#4". Keys 0 to 11 give octave -1.
  return std::string(kNames[key % 12]) + std::to_string(static_cast<int>(key / 12) - 1);
}

std::string DumpSong(const std::vector<uint8_t>& song) {
  const SongHeader header = ReadSongHeader(song.data());
  const std::vector<SongTrack> tracks = DecodeSongTracks(song);
  std::string out;
  Append(out, "tempo %g BPM, length %u samples (%.3f s), %u samples per tick, %zu tracks, %u coded bytes\n",
         static_cast<double>(header.tempo), header.length, header.length / kSampleRate, header.samplesPerTick,
         tracks.size(), header.codedBytes);
  for (size_t t = 0; t < tracks.size(); ++t) {
    const SongTrack& track = tracks[t];
    out += "\ntrack " + std::to_string(t) + ": channel " + std::to_string(track.channel) + ", " + KindName(track.kind);
    if (track.kind == kControllerTrack) {
      out += " " + std::to_string(track.controller);
      if (track.controller == 0) out += " (pitch bend, 128 = centre)";
      if (track.controller >= kFirstTrigger) out += " (drum trigger, key " + KeyName(track.controller - kTriggerKeyOffset) + ")";
    }
    out += ", " + std::to_string(track.events.size()) + (track.events.size() == 1 ? " event\n" : " events\n");
    if (track.events.empty()) continue;
    out += "      tick      sample     seconds  ch  kind        key/ctl  value  velocity\n";
    for (const SongEvent& e : track.events) {
      // Widened to 64 bits before the multiply, so a large tick times samplesPerTick cannot wrap.
      const uint64_t sample = uint64_t{e.tick} * header.samplesPerTick;
      Append(out, "%10u  %10llu  %10.4f  %2u  %-10s  ", e.tick, static_cast<unsigned long long>(sample),
             sample / kSampleRate, track.channel, KindName(track.kind));
      if (track.kind == kControllerTrack) {
        Append(out, "ctl %-3u  %5u", track.controller, e.value);
        // Shows pitch bend relative to its centre: value 100 prints (-28), and 128 prints (+0).
        if (track.controller == 0) Append(out, " (%+d)", static_cast<int>(e.value) - static_cast<int>(kPitchBendCentre));
        out += "\n";
      } else {
        // For note tracks the event's value is the key, printed both as a number and by name.
        Append(out, "%3u %-4s       -  ", e.value, KeyName(e.value).c_str());
        if (track.kind == kNoteOnTrack) {
          Append(out, "%8u\n", e.velocity);
        } else {
          out += "       -\n";
        }
      }
    }
  }
  return out;
}
