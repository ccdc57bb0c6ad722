// Standard MIDI Files of format 0 and 1: the reader keeps what the song importer needs (the
// channel messages and the tempo changes, with their absolute times) and refuses anything
// malformed with the byte offset of the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kMidiNoteOff = 0x80;
constexpr uint8_t kMidiNoteOn = 0x90;
constexpr uint8_t kMidiKeyPressure = 0xA0;
constexpr uint8_t kMidiController = 0xB0;
constexpr uint8_t kMidiProgram = 0xC0;
constexpr uint8_t kMidiChannelPressure = 0xD0;
constexpr uint8_t kMidiPitchBend = 0xE0;
// Stands in `status` for a Set Tempo meta event (0xFF is the meta prefix in the file).
constexpr uint8_t kMidiTempo = 0xFF;

constexpr uint32_t kDefaultMidiTempo = 500000;  // microseconds per quarter note (120 BPM)

struct MidiEvent {
  uint64_t tick;    // absolute, in the file's ticks
  uint32_t track;   // index of its MTrk chunk
  size_t offset;    // byte offset of the event in the file (its status byte, or first data byte)
  uint8_t status;   // channel message status (kind | channel) or kMidiTempo
  uint8_t data1;    // key, controller, program, or pitch bend's low 7 bits
  uint8_t data2;    // velocity, value, or pitch bend's high 7 bits
  uint32_t tempo;   // kMidiTempo: microseconds per quarter note
};

// A Time Signature meta event: bars of `numerator` notes of 1 / 2^`denominatorPower`.
struct MidiMeter {
  uint64_t tick;
  uint8_t numerator;
  uint8_t denominatorPower;
};

struct MidiFile {
  uint16_t format = 0;
  uint16_t trackCount = 0;
  uint16_t division = 0;  // ticks per quarter note
  // Channel messages and tempo changes, track by track, each track in file order.
  std::vector<MidiEvent> events;
  uint32_t sysexEvents = 0;
  uint32_t metaEvents = 0;  // other than Set Tempo and End of Track
  std::vector<MidiMeter> meters;  // Time Signatures, track by track (also counted in metaEvents)
};

// The first tick of bar `bar` (counted from 1) under the file's Time Signatures: 4/4 until
// the first, each one starting a new bar at its tick (at equal ticks the later track wins).
uint64_t BarStartTick(const MidiFile& file, uint32_t bar);

// "" when the file was read, otherwise "byte N: what is wrong".
std::string ReadMidiFile(const uint8_t* bytes, size_t size, MidiFile& file);
