/*
 * Converts a read MidiFile into song bytes. TempoMap turns MIDI ticks into 44,100 Hz sample
 * positions as exact 128-bit fractions. ImportMidi takes the channel messages in time order, maps
 * or drops channels, and filters them to the tick range, carrying controller settings from before
 * it. It files events into note-off, note-on and per-controller tracks for each channel and closes
 * notes still held at the range's end. It then emits the tracks, builds the song and runs the song
 * check on the result. Counters in song.notes record what was dropped, moved or cut.
 */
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
constexpr uint32_t kChannels = kMidiChannels;
constexpr uint32_t kKeys = kMidiKeys;
constexpr uint8_t kFirstTrigger = 112;
constexpr uint8_t kFirstModeController = 120;
constexpr uint32_t kPitchBendController = kSongPitchBendController;
constexpr double kMicrosecondsPerMinute = 60000000.0;

using Wide = unsigned __int128;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// Sample positions of MIDI ticks under the file's tempo map, kept as exact fractions:
// position = numerator / (division x 1,000,000); tempo changes apply from their tick on.
class TempoMap {
 public:
  // A position in samples is ticks × tempo × 44,100 / (division × 1,000,000). Example: at 480
  // ticks per quarter note and 500,000 µs, tick 480 gives 22,050 samples.
  TempoMap(const MidiFile& midi) : denominator_(Wide{midi.division} * kMicrosecondsPerSecond) {
    std::vector<const MidiEvent*> changes;
    for (const MidiEvent& e : midi.events) {
      if (e.status == kMidiTempo) changes.push_back(&e);
    }
    // Tempo changes from every track form one map; at equal ticks the later track wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const MidiEvent* a, const MidiEvent* b) { return a->tick < b->tick; });
    // The first segment starts at tick 0 with the default tempo and position 0. A change at tick
    // 0, or several changes at one tick, overwrite the current segment, so the last one sorted
    // wins.
    segments_.push_back(Segment{0, kDefaultMidiTempo, 0});
    for (const MidiEvent* e : changes) {
      Segment& last = segments_.back();
      if (e->tick == last.tick) {
        last.tempo = e->tempo;
      } else {
        // The new segment's position is computed under the previous segment before it is pushed,
        // so positions run on without a jump at each change.
        segments_.push_back(Segment{e->tick, e->tempo, NumeratorAt(e->tick)});
      }
    }
  }

  // The tempo in effect at tick `t`.
  uint32_t TempoAt(uint64_t t) const { return Find(t).tempo; }

  uint64_t SampleFloor(uint64_t t) const { return static_cast<uint64_t>(NumeratorAt(t) / denominator_); }

  // The tick of the Song grid nearest to MIDI tick `t` (halves round up).
  Wide SongTick(uint64_t t) const {
    const Wide grid = denominator_ * kImportSamplesPerTick;
    // Adding half a grid step before dividing rounds to the nearest Song tick, with halves going
    // up.
    return (NumeratorAt(t) + grid / 2) / grid;
  }

 private:
  struct Segment {
    uint64_t tick;
    uint32_t tempo;     // microseconds per quarter note
    Wide numerator;     // position of `tick`, times the denominator
  };

  // upper_bound finds the first segment that starts after t, and the one before it is in effect.
  // The segment at tick 0 makes that one exist for every t.
  const Segment& Find(uint64_t t) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), t,
                               [](uint64_t v, const Segment& s) { return v < s.tick; });
    return *(it - 1);
  }

  Wide NumeratorAt(uint64_t t) const {
    const Segment& s = Find(t);
    // The 128-bit product holds any 64-bit tick times a 24-bit tempo times 44,100 without
    // overflow.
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
  // The ordered map keeps controller tracks in ascending controller number when they are emitted.
  std::map<uint32_t, std::vector<PendingEvent>> controllers;
};

// Merges the file's tracks into time order; equal times keep track order, then file order.
std::vector<const MidiEvent*> ChannelMessagesInOrder(const MidiFile& midi) {
  std::vector<const MidiEvent*> order;
  for (const MidiEvent& e : midi.events) {
    if (e.status != kMidiTempo) order.push_back(&e);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const MidiEvent* a, const MidiEvent* b) { return a->tick < b->tick; });
  return order;
}

std::string ControllerName(uint32_t controller) {
  if (controller == kPitchBendController) return "pitch bend (controller 0)";
  return "controller " + std::to_string(controller);
}
}  // namespace

std::vector<TimedMidiEvent> MidiEventsInTimeOrder(const MidiFile& midi) {
  const TempoMap tempo(midi);
  std::vector<TimedMidiEvent> timed;
  for (const MidiEvent* e : ChannelMessagesInOrder(midi)) timed.push_back(TimedMidiEvent{tempo.SampleFloor(e->tick), e});
  return timed;
}

std::string ImportMidi(const MidiFile& midi, const ImportOptions& options, ImportedSong& song) {
  song = ImportedSong{};
  // The test is written in its negated form so that a NaN tail is refused as well.
  if (!(options.tailSeconds >= 0.0 && options.tailSeconds <= kMaxTailSeconds)) {
    return "the tail must be between 0 and " + std::to_string(static_cast<int>(kMaxTailSeconds)) + " seconds";
  }
  if (options.fromTick >= options.toTick) return "the range to import is empty";
  for (uint8_t target : options.channelMap) {
    if (target >= kChannels && target != kDropChannel) return "a channel map entry beyond channel 15";
  }
  const TempoMap tempo(midi);
  // Beats per minute from the tempo at the range's start: 500,000 µs gives 120.
  song.tempo = static_cast<float>(kMicrosecondsPerMinute / tempo.TempoAt(options.fromTick));
  // Song ticks count from the start of the range.
  const Wide base = tempo.SongTick(options.fromTick);
  const bool ranged = options.fromTick > 0 || options.toTick != kNoEndTick;
  // Controllers set before the range, as they stand at its start: they open the Song at tick 0.
  std::array<std::map<uint32_t, PendingEvent>, kChannels> carried;

  const std::vector<const MidiEvent*> order = ChannelMessagesInOrder(midi);

  std::array<ChannelTracks, kChannels> channels;
  NoteOffLengthening lengthening;
  // Per channel and key, how many note-ons still wait for their note-off.
  std::array<std::array<uint32_t, kKeys>, kChannels> held{};

  for (const MidiEvent* e : order) {
    const MidiSongEvent event = SongEventOfMidi(e->status, e->data1, e->data2);
    // The channel bits of the status pick the target channel, so events from several MIDI channels
    // can be merged into one, or dropped.
    const uint8_t target = options.channelMap[e->status & kMidiChannelBits];
    if (target == kDropChannel) {
      ++song.notes.droppedChannelEvents;
      continue;
    }
    if (e->tick < options.fromTick || e->tick >= options.toTick) {
      // Controller settings (pitch bend included, triggers not) made before the range open it.
      const bool setting = event.kind == SongEventKind::kController && event.number < kFirstTrigger;
      if (e->tick < options.fromTick && setting) {
        carried[target][event.number] = PendingEvent{0, SongEvent{0, event.value, 0}, e->offset};
      } else {
        ++song.notes.outsideRange;
      }
      continue;
    }
    // e->tick is at least fromTick here, and SongTick never decreases as ticks grow, so the
    // subtraction cannot wrap.
    const Wide wideTick = tempo.SongTick(e->tick) - base;
    if (wideTick > kMaxTick) {
      return At(e->offset, "this event lies at tick " + std::to_string(static_cast<uint64_t>(wideTick)) +
                               " of 64 samples, beyond the 16,777,215 a song can hold (about 6.8 hours)");
    }
    const uint32_t tick = static_cast<uint32_t>(wideTick);
    const uint32_t channel = target;
    ChannelTracks& tracks = channels[channel];
    switch (event.kind) {
      case SongEventKind::kNoteOn:
        tracks.noteOn.push_back(PendingEvent{tick, SongEvent{tick, event.number, event.value}, e->offset});
        lengthening.NoteOn(channel, event.number, tick);
        ++held[channel][event.number];
        break;
      case SongEventKind::kNoteOff: {
        // In a range, a note-off with no note-on waiting ends a note that was struck before the
        // range, so it is dropped and counted. Without a range it is kept.
        if (ranged && held[channel][event.number] == 0) {
          ++song.notes.outsideRange;  // the end of a note struck before the range
          break;
        }
        bool moved = false;
        // The note-off tick that comes back can differ from `tick`; `moved` reports that, and such
        // a note is counted as lengthened.
        const uint64_t offTick = lengthening.NoteOffTick(channel, event.number, tick, moved);
        if (moved) ++song.notes.lengthenedNotes;
        if (offTick > kMaxTick) return At(e->offset, "a note-off beyond the last tick a song can hold");
        const uint32_t off = static_cast<uint32_t>(offTick);
        tracks.noteOff.push_back(PendingEvent{off, SongEvent{off, event.number, 0}, e->offset});
        // A stray note-off in an unranged import leaves the count at zero rather than wrapping.
        if (held[channel][event.number] > 0) --held[channel][event.number];
        break;
      }
      case SongEventKind::kController:
        // Controllers from 120 on are counted as mode controllers but still kept as tracks.
        if (event.number >= kFirstModeController) ++song.notes.modeControllers;
        tracks.controllers[event.number].push_back(PendingEvent{tick, SongEvent{tick, event.value, 0}, e->offset});
        break;
      // Bank selects, program changes and pressure are not kept as tracks; they are only counted.
      case SongEventKind::kBankSelect:
        ++song.notes.bankSelects;
        break;
      case SongEventKind::kProgramChange:
        ++song.notes.programChanges;
        break;
      case SongEventKind::kPressure:
      case SongEventKind::kNotAChannelMessage:
        ++song.notes.pressureEvents;
        break;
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
      // Carried settings go to the front, and the stable sort in emit keeps them ahead of any
      // event of the range at tick 0.
      events.insert(events.begin(), event);
    }
    // With no end tick, held notes are not cut; they are counted as unreleased below.
    if (options.toTick == kNoEndTick) continue;
    for (uint32_t k = 0; k < kKeys; ++k) {
      if (held[c][k] == 0) continue;
      // A note struck in the range's last tick still ends after it (as lengthened notes do).
      const uint32_t offTick = static_cast<uint32_t>(std::max<int64_t>(static_cast<int64_t>(endTick), lengthening.LastNoteOn(c, k) + 1));
      if (offTick > kMaxTick) return "a note cut at the end of the range would end beyond the last tick a song can hold";
      // Note-offs made here have no place in the file, so their offset is 0.
      channels[c].noteOff.push_back(PendingEvent{offTick, SongEvent{offTick, static_cast<uint8_t>(k), 0}, 0});
      // A single note-off closes every note-on still waiting on the key, and each of them counts
      // as cut.
      song.notes.cutNotes += held[c][k];
      held[c][k] = 0;
    }
  }

  uint32_t lastTick = 0;
  bool any = false;
  // Sorts one track's events by tick and appends the track to the song, updating the event total
  // and the last tick. A track over 65,535 events is refused, naming the file offset of the first
  // event it cannot hold, in arrival order. The last tick is read after the sort, so it is the
  // track's latest.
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
    // The counts are non-zero only when there is no end tick, since the cut step above zeroed them
    // for a bounded range.
    for (uint32_t k = 0; k < kKeys; ++k) song.notes.unreleasedNotes += held[c][k];
    // Each channel's tracks are emitted as note-off, note-on, then controllers in ascending
    // number, and the first error stops the import.
    std::string error = emit(0, c, 0, channels[c].noteOff, "note-off track");
    if (error.empty()) error = emit(kNoteOnTrack, c, 0, channels[c].noteOn, "note-on track");
    for (auto& [controller, events] : channels[c].controllers) {
      if (error.empty()) error = emit(kControllerTrack, c, controller, events, ControllerName(controller) + " track");
    }
    if (!error.empty()) return error;
  }

  const uint64_t tail = static_cast<uint64_t>(std::llround(options.tailSeconds * kImportSampleRate));
  // A bounded range ends at its end tick; otherwise the song ends at the last event's tick, or at
  // 0 when no event was kept.
  const uint64_t end = options.toTick != kNoEndTick ? static_cast<uint64_t>(endTick) : (any ? lastTick : 0);
  // The length in samples is the end tick times the samples per tick, plus the tail, and it is
  // checked against kMaxSongLength before being narrowed to 32 bits.
  const uint64_t length = end * kImportSamplesPerTick + tail;
  if (length > kMaxSongLength) {
    return "the song would be " + std::to_string(length) + " samples long, more than the " +
           std::to_string(kMaxSongLength) + " a WAV file can hold";
  }
  song.length = static_cast<uint32_t>(length);
  song.bytes = BuildSong(song.tempo, song.length, kImportSamplesPerTick, song.tracks);
  // The built bytes must pass the same song check that readers apply, or the import fails.
  std::string check = CheckSong(song.bytes.data(), song.bytes.size());
  if (!check.empty()) return "the imported song does not pass its check (" + check + ")";
  return "";
}
