#include "tools/common/midi_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "sequencer/song.h"

namespace {
constexpr uint32_t kSampleRate = 44100;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr uint32_t kMaxTick = 0xFFFFFF;      // 24 bits of tick number
constexpr uint32_t kMaxTrackEvents = 0xFFFF;  // 16 bits of event count
constexpr uint32_t kChannels = 16;
constexpr uint32_t kKeys = 128;
constexpr uint8_t kBankSelect = 0;
constexpr uint8_t kFirstTrigger = 112;
constexpr uint8_t kFirstModeController = 120;
constexpr uint32_t kPitchBendController = 0;
constexpr uint32_t kPitchBendStep = 64;  // 14-bit bend units per controller step
constexpr uint32_t kMaxControllerValue = 255;
constexpr double kMicrosecondsPerMinute = 60000000.0;

using Wide = unsigned __int128;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// Sample positions of MIDI ticks under the file's tempo map, kept as exact fractions:
// position = numerator / (division x 1,000,000); tempo changes apply from their tick on.
class TempoMap {
 public:
  TempoMap(const MidiFile& midi) : denominator_(Wide{midi.division} * kMicrosecondsPerSecond) {
    std::vector<const MidiEvent*> changes;
    for (const MidiEvent& e : midi.events) {
      if (e.status == kMidiTempo) changes.push_back(&e);
    }
    // Tempo changes from every track form one map; at equal ticks the later track wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const MidiEvent* a, const MidiEvent* b) { return a->tick < b->tick; });
    segments_.push_back(Segment{0, kDefaultMidiTempo, 0});
    for (const MidiEvent* e : changes) {
      Segment& last = segments_.back();
      if (e->tick == last.tick) {
        last.tempo = e->tempo;
      } else {
        segments_.push_back(Segment{e->tick, e->tempo, NumeratorAt(e->tick)});
      }
    }
  }

  // The tempo in effect at tick `t`.
  uint32_t TempoAt(uint64_t t) const { return Find(t).tempo; }

  // The tick of the Song grid nearest to MIDI tick `t` (halves round up).
  Wide SongTick(uint64_t t) const {
    const Wide grid = denominator_ * kImportSamplesPerTick;
    return (NumeratorAt(t) + grid / 2) / grid;
  }

 private:
  struct Segment {
    uint64_t tick;
    uint32_t tempo;     // microseconds per quarter note
    Wide numerator;     // position of `tick`, times the denominator
  };

  const Segment& Find(uint64_t t) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), t,
                               [](uint64_t v, const Segment& s) { return v < s.tick; });
    return *(it - 1);
  }

  Wide NumeratorAt(uint64_t t) const {
    const Segment& s = Find(t);
    return s.numerator + Wide{t - s.tick} * s.tempo * kSampleRate;
  }

  Wide denominator_;
  std::vector<Segment> segments_;
};

struct PendingEvent {
  uint32_t tick;
  SongEvent event;
  size_t offset;
};

// The tracks of one channel, keyed for Song order: note-off, note-on, controllers by index.
struct ChannelTracks {
  std::vector<PendingEvent> noteOff, noteOn;
  std::map<uint32_t, std::vector<PendingEvent>> controllers;
};

std::string ControllerName(uint32_t controller) {
  if (controller == kPitchBendController) return "pitch bend (controller 0)";
  return "controller " + std::to_string(controller);
}
}  // namespace

uint8_t PitchBendValue(uint32_t bend14) {
  const uint32_t v = (bend14 + kPitchBendStep / 2) / kPitchBendStep;
  return static_cast<uint8_t>(std::min(v, kMaxControllerValue));
}

std::string ImportMidi(const MidiFile& midi, const ImportOptions& options, ImportedSong& song) {
  song = ImportedSong{};
  if (!(options.tailSeconds >= 0.0 && options.tailSeconds <= kMaxTailSeconds)) {
    return "the tail must be between 0 and " + std::to_string(static_cast<int>(kMaxTailSeconds)) + " seconds";
  }
  if (options.fromTick >= options.toTick) return "the range to import is empty";
  for (uint8_t target : options.channelMap) {
    if (target >= kChannels && target != kDropChannel) return "a channel map entry beyond channel 15";
  }
  const TempoMap tempo(midi);
  song.tempo = static_cast<float>(kMicrosecondsPerMinute / tempo.TempoAt(options.fromTick));
  // Song ticks count from the start of the range.
  const Wide base = tempo.SongTick(options.fromTick);
  const bool ranged = options.fromTick > 0 || options.toTick != kNoEndTick;
  // Controllers set before the range, as they stand at its start: they open the Song at tick 0.
  std::array<std::map<uint32_t, PendingEvent>, kChannels> carried;

  // Merge the file's tracks into time order; equal times keep track order, then file order.
  std::vector<const MidiEvent*> order;
  for (const MidiEvent& e : midi.events) {
    if (e.status != kMidiTempo) order.push_back(&e);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const MidiEvent* a, const MidiEvent* b) { return a->tick < b->tick; });

  std::array<ChannelTracks, kChannels> channels;
  // Per channel and key, the tick of the latest note-on and whether a note-off still owes it.
  std::array<std::array<int64_t, kKeys>, kChannels> lastOn;
  std::array<std::array<uint32_t, kKeys>, kChannels> held{};
  for (auto& keys : lastOn) keys.fill(-1);

  for (const MidiEvent* e : order) {
    const uint8_t target = options.channelMap[e->status & 0x0F];
    if (target == kDropChannel) {
      ++song.notes.droppedChannelEvents;
      continue;
    }
    if (e->tick < options.fromTick || e->tick >= options.toTick) {
      const uint8_t kind = e->status & 0xF0;
      const bool setting = kind == kMidiController && e->data1 != kBankSelect && e->data1 < kFirstTrigger;
      if (e->tick < options.fromTick && setting) {
        carried[target][e->data1] = PendingEvent{0, SongEvent{0, e->data2, 0}, e->offset};
      } else if (e->tick < options.fromTick && kind == kMidiPitchBend) {
        const uint8_t value = PitchBendValue(uint32_t{e->data2} << 7 | e->data1);
        carried[target][kPitchBendController] = PendingEvent{0, SongEvent{0, value, 0}, e->offset};
      } else {
        ++song.notes.outsideRange;
      }
      continue;
    }
    const Wide wideTick = tempo.SongTick(e->tick) - base;
    if (wideTick > kMaxTick) {
      return At(e->offset, "this event lies at tick " + std::to_string(static_cast<uint64_t>(wideTick)) +
                               " of 64 samples, beyond the 16,777,215 a song can hold (about 6.8 hours)");
    }
    const uint32_t tick = static_cast<uint32_t>(wideTick);
    const uint32_t channel = target;
    ChannelTracks& tracks = channels[channel];
    const uint8_t kind = e->status & 0xF0;
    const bool noteOn = kind == kMidiNoteOn && e->data2 != 0;
    const bool noteOff = kind == kMidiNoteOff || (kind == kMidiNoteOn && e->data2 == 0);
    if (noteOn) {
      tracks.noteOn.push_back(PendingEvent{tick, SongEvent{tick, e->data1, e->data2}, e->offset});
      lastOn[channel][e->data1] = tick;
      ++held[channel][e->data1];
    } else if (noteOff && ranged && held[channel][e->data1] == 0) {
      ++song.notes.outsideRange;  // the end of a note struck before the range
    } else if (noteOff) {
      // A note-off in the same tick as its note-on would be dispatched first (note-off tracks
      // come first) and leave the note hanging: it moves to the next tick.
      uint32_t offTick = tick;
      if (static_cast<int64_t>(offTick) <= lastOn[channel][e->data1]) {
        offTick = static_cast<uint32_t>(lastOn[channel][e->data1]) + 1;
        ++song.notes.lengthenedNotes;
        if (offTick > kMaxTick) return At(e->offset, "a note-off beyond the last tick a song can hold");
      }
      tracks.noteOff.push_back(PendingEvent{offTick, SongEvent{offTick, e->data1, 0}, e->offset});
      if (held[channel][e->data1] > 0) --held[channel][e->data1];
    } else if (kind == kMidiController) {
      if (e->data1 == kBankSelect) {
        ++song.notes.bankSelects;
        continue;
      }
      if (e->data1 >= kFirstModeController) ++song.notes.modeControllers;
      tracks.controllers[e->data1].push_back(PendingEvent{tick, SongEvent{tick, e->data2, 0}, e->offset});
    } else if (kind == kMidiPitchBend) {
      const uint8_t value = PitchBendValue(uint32_t{e->data2} << 7 | e->data1);
      tracks.controllers[kPitchBendController].push_back(PendingEvent{tick, SongEvent{tick, value, 0}, e->offset});
    } else if (kind == kMidiProgram) {
      ++song.notes.programChanges;
    } else {
      ++song.notes.pressureEvents;
    }
  }

  Wide endTick = 0;
  if (options.toTick != kNoEndTick) {
    endTick = tempo.SongTick(options.toTick) - base;
    if (endTick > kMaxTick) return "the range ends beyond the 16,777,215 ticks a song can hold (about 6.8 hours)";
  }
  for (uint32_t c = 0; c < kChannels; ++c) {
    for (auto& [controller, event] : carried[c]) {
      auto& events = channels[c].controllers[controller];
      events.insert(events.begin(), event);
    }
    if (options.toTick == kNoEndTick) continue;
    for (uint32_t k = 0; k < kKeys; ++k) {
      if (held[c][k] == 0) continue;
      // A note struck in the range's last tick still ends after it (as lengthened notes do).
      const uint32_t offTick = static_cast<uint32_t>(std::max<int64_t>(static_cast<int64_t>(endTick), lastOn[c][k] + 1));
      if (offTick > kMaxTick) return "a note cut at the end of the range would end beyond the last tick a song can hold";
      channels[c].noteOff.push_back(PendingEvent{offTick, SongEvent{offTick, static_cast<uint8_t>(k), 0}, 0});
      song.notes.cutNotes += held[c][k];
      held[c][k] = 0;
    }
  }

  uint32_t lastTick = 0;
  bool any = false;
  auto emit = [&](uint32_t kind, uint32_t channel, uint32_t controller, std::vector<PendingEvent>& events,
                  const std::string& what) -> std::string {
    if (events.empty()) return "";
    if (events.size() > kMaxTrackEvents) {
      return At(events[kMaxTrackEvents].offset, "channel " + std::to_string(channel) + " " + what + " has " +
                                                    std::to_string(events.size()) + " events; a song track holds at "
                                                    "most 65,535 (this is the 65,536th)");
    }
    // Moved note-offs can overtake later ones; a stable sort keeps file order within a tick.
    std::stable_sort(events.begin(), events.end(),
                     [](const PendingEvent& a, const PendingEvent& b) { return a.tick < b.tick; });
    SongTrack track{kind, channel, controller, {}};
    for (const PendingEvent& p : events) track.events.push_back(p.event);
    song.events += static_cast<uint32_t>(events.size());
    lastTick = std::max(lastTick, events.back().tick);
    any = true;
    song.tracks.push_back(std::move(track));
    return "";
  };
  for (uint32_t c = 0; c < kChannels; ++c) {
    for (uint32_t k = 0; k < kKeys; ++k) song.notes.unreleasedNotes += held[c][k];
    std::string error = emit(0, c, 0, channels[c].noteOff, "note-off track");
    if (error.empty()) error = emit(kNoteOnTrack, c, 0, channels[c].noteOn, "note-on track");
    for (auto& [controller, events] : channels[c].controllers) {
      if (error.empty()) error = emit(kControllerTrack, c, controller, events, ControllerName(controller) + " track");
    }
    if (!error.empty()) return error;
  }

  const uint64_t tail = static_cast<uint64_t>(std::llround(options.tailSeconds * kImportSampleRate));
  const uint64_t end = options.toTick != kNoEndTick ? static_cast<uint64_t>(endTick) : (any ? lastTick : 0);
  const uint64_t length = end * kImportSamplesPerTick + tail;
  if (length > kMaxSongLength) {
    return "the song would be " + std::to_string(length) + " samples long, more than the " +
           std::to_string(kMaxSongLength) + " a WAV file can hold";
  }
  song.length = static_cast<uint32_t>(length);
  song.bytes = BuildSong(song.tempo, song.length, kImportSamplesPerTick, song.tracks);
  std::string check = CheckSong(song.bytes.data(), song.bytes.size());
  if (!check.empty()) return "the imported song does not pass its check (" + check + ")";
  return "";
}
