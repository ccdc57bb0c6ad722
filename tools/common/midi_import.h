// Turns a Standard MIDI File into a Song: 64 samples per tick, the file's tempo map converted
// exactly into sample times (each event rounded once, to the nearest tick), tracks per channel
// in Song order (note-offs, note-ons, then controllers by index), pitch bend as controller 0
// and controllers 112-127 passed through as drum triggers.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sequencer/midi_events.h"
#include "sequencer/song_file.h"
#include "tools/common/midi_file.h"

// The live instrument plays on the same grid (sequencer/midi_events.h).
constexpr uint32_t kImportSamplesPerTick = kLiveSamplesPerTick;
constexpr double kImportSampleRate = 44100.0;
constexpr double kDefaultTailSeconds = 2.0;
constexpr double kMaxTailSeconds = 3600.0;

constexpr uint8_t kDropChannel = 0xFF;
constexpr uint64_t kNoEndTick = std::numeric_limits<uint64_t>::max();

struct ImportOptions {
  double tailSeconds = kDefaultTailSeconds;
  // The Song channel of each MIDI channel (status low nibble), or kDropChannel.
  std::array<uint8_t, 16> channelMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The part of the file taken, in its ticks: [fromTick, toTick). The Song starts at fromTick
  // with the controllers (not the triggers) as they stand there, and with the tempo in
  // effect; notes sounding at toTick end there, and the Song then lasts toTick plus the tail.
  uint64_t fromTick = 0;
  uint64_t toTick = kNoEndTick;
};

// What the import dropped or changed, for the tool to tell the author.
struct ImportNotes {
  uint32_t lengthenedNotes = 0;   // note-offs moved to the tick after their note-on
  uint32_t unreleasedNotes = 0;   // note-ons never followed by a note-off of their key
  uint32_t bankSelects = 0;       // MIDI controller 0 events (controller 0 carries pitch bend here)
  uint32_t programChanges = 0;
  uint32_t pressureEvents = 0;    // key and channel pressure
  uint32_t modeControllers = 0;   // controllers 120-127 (channel mode messages in MIDI): drum triggers here
  uint32_t droppedChannelEvents = 0;  // events of channels the channel map drops
  uint32_t outsideRange = 0;      // events before fromTick or from toTick on, left out
  uint32_t cutNotes = 0;          // notes still sounding at toTick, ended there
};

struct ImportedSong {
  float tempo = 0;                  // beats per minute in effect at the start
  uint32_t length = 0;              // samples
  std::vector<SongTrack> tracks;    // in Song order; empty tracks left out
  uint32_t events = 0;              // events in all tracks
  ImportNotes notes;
  std::vector<uint8_t> bytes;       // the song file
};

// A channel message of the file at its time in samples at 44,100 Hz, rounded down: where a
// host that plays the file puts it.
struct TimedMidiEvent {
  uint64_t sample;
  const MidiEvent* event;
};
// The file's channel messages in the order the import takes them: by time, equal times in
// track order, then file order.
std::vector<TimedMidiEvent> MidiEventsInTimeOrder(const MidiFile& midi);

// "" on success, otherwise what is wrong (with the byte offset of the event at fault).
std::string ImportMidi(const MidiFile& midi, const ImportOptions& options, ImportedSong& song);
