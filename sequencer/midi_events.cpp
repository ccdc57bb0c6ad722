/*
 * Maps one MIDI channel message to a Song event: the status byte splits into a kind and a channel,
 * each kind picks a Song event kind, and pitch bend is joined from its two data bytes and scaled
 * by PitchBendValue into controller 0.
 */
#include "sequencer/midi_events.h"

#include <algorithm>

namespace {
constexpr uint32_t kPitchBendStep = 64;  // 14-bit bend units per controller step
constexpr uint32_t kMaxControllerValue = 255;
constexpr uint32_t kDataBits = 7;
constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kSystemMessages = 0xF0;
}  // namespace

uint8_t PitchBendValue(uint32_t bend14) {
  // Adding half a step rounds to nearest: centre 8192 gives 8224 / 64 = 128, and 16383 gives 256,
  // which the clamp lowers to 255.
  const uint32_t v = (bend14 + kPitchBendStep / 2) / kPitchBendStep;
  return static_cast<uint8_t>(std::min(v, kMaxControllerValue));
}

MidiSongEvent SongEventOfMidi(uint8_t status, uint8_t data1, uint8_t data2) {
  const uint8_t kind = status & kMidiKindBits;
  const uint8_t channel = status & kMidiChannelBits;
  if ((status & kStatusBit) == 0 || kind == kSystemMessages) {
    return {SongEventKind::kNotAChannelMessage, channel, 0, 0};
  }
  switch (kind) {
    case kMidiNoteOnStatus:
      if (data2 != 0) return {SongEventKind::kNoteOn, channel, data1, data2};
      return {SongEventKind::kNoteOff, channel, data1, 0};
    case kMidiNoteOffStatus:
      return {SongEventKind::kNoteOff, channel, data1, 0};
    case kMidiControllerStatus:
      if (data1 == kMidiBankSelect) return {SongEventKind::kBankSelect, channel, data1, data2};
      return {SongEventKind::kController, channel, data1, data2};
    case kMidiPitchBendStatus:
      return {SongEventKind::kController, channel, kSongPitchBendController,
              PitchBendValue(uint32_t{data2} << kDataBits | data1)};
    case kMidiProgramStatus:
      return {SongEventKind::kProgramChange, channel, data1, 0};
    default:
      return {SongEventKind::kPressure, channel, data1, data2};
  }
}
