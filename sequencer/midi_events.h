// MIDI channel messages as Song events: the one mapping that both the MIDI importer and the
// live instrument use, so that a note played live and the same note imported from a file
// reach the router alike.
#pragma once

#include <array>
#include <cstdint>

constexpr uint8_t kMidiNoteOffStatus = 0x80;
constexpr uint8_t kMidiNoteOnStatus = 0x90;
constexpr uint8_t kMidiKeyPressureStatus = 0xA0;
constexpr uint8_t kMidiControllerStatus = 0xB0;
constexpr uint8_t kMidiProgramStatus = 0xC0;
constexpr uint8_t kMidiChannelPressureStatus = 0xD0;
constexpr uint8_t kMidiPitchBendStatus = 0xE0;
constexpr uint8_t kMidiKindBits = 0xF0;
constexpr uint8_t kMidiChannelBits = 0x0F;

constexpr uint32_t kMidiChannels = 16;
constexpr uint32_t kMidiKeys = 128;
// MIDI controller 0 (bank select) is dropped: the Song's controller 0 carries pitch bend.
constexpr uint8_t kMidiBankSelect = 0;
constexpr uint8_t kSongPitchBendController = 0;

// Samples per Song tick of imported and live songs, at 44,100 Hz.
constexpr uint32_t kLiveSamplesPerTick = 64;

enum class SongEventKind : uint8_t {
  kNoteOff,
  kNoteOn,
  kController,
  // Dropped, counted by the importer so that it can tell the author.
  kBankSelect,
  kProgramChange,
  kPressure,
  kNotAChannelMessage,
};

struct MidiSongEvent {
  SongEventKind kind;
  uint8_t channel;  // 0-15
  uint8_t number;   // key, or Song controller index (0 for pitch bend)
  uint8_t value;    // note-on velocity (0 for note-offs), or controller value 0-255
};

// The 14-bit pitch bend (0-16383, centre 8192) as the Song's controller 0 value (0-255,
// centre 128): the nearest 64th, so that the router's (value - 128) / 128 is the bend's
// (b - 8192) / 8192 to the nearest 1/128, and the centre stays exact.
uint8_t PitchBendValue(uint32_t bend14);

// A note-on of velocity 0 is a note-off; controllers 1-127 pass through (112-127 are the
// drum triggers); pitch bend becomes controller 0.
MidiSongEvent SongEventOfMidi(uint8_t status, uint8_t data1, uint8_t data2);

// The Song tick nearest to a sample time at 44,100 Hz, halves rounding up.
inline uint64_t SongTickOfSample(uint64_t sample) {
  return (sample + kLiveSamplesPerTick / 2) / kLiveSamplesPerTick;
}

// Events of one tick reach the router Track by Track: for each channel its note-offs, its
// note-ons, then its controllers by index. Sorting by this rank (stably) gives that order.
inline uint32_t SongTrackRank(const MidiSongEvent& e) {
  uint32_t within = e.kind == SongEventKind::kNoteOff ? 0 : e.kind == SongEventKind::kNoteOn ? 1 : 2 + e.number;
  return uint32_t{e.channel} * 256 + within;
}

// A note-off in the tick of its key's latest note-on would be dispatched before it (note-off
// tracks come first) and leave the note hanging: it moves to the tick after that note-on.
class NoteOffLengthening {
 public:
  NoteOffLengthening() { Reset(); }
  void Reset() {
    for (auto& keys : lastOn_) keys.fill(-1);
  }
  void NoteOn(uint32_t channel, uint32_t key, uint64_t tick) { lastOn_[channel][key] = static_cast<int64_t>(tick); }
  // The tick of the key's latest note-on, or -1.
  int64_t LastNoteOn(uint32_t channel, uint32_t key) const { return lastOn_[channel][key]; }
  // The tick a note-off at `tick` is dispatched at; `moved` tells whether it was moved.
  uint64_t NoteOffTick(uint32_t channel, uint32_t key, uint64_t tick, bool& moved) const {
    const int64_t lastOn = lastOn_[channel][key];
    moved = static_cast<int64_t>(tick) <= lastOn;
    return moved ? static_cast<uint64_t>(lastOn) + 1 : tick;
  }

 private:
  std::array<std::array<int64_t, kMidiKeys>, kMidiChannels> lastOn_;
};
