// Standard MIDI Files built byte by byte for the importer's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes VariableLength(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

// One MTrk chunk; `body` is the raw event bytes, delta times included.
inline Bytes TrackChunk(const Bytes& body) {
  Bytes out{'M', 'T', 'r', 'k'};
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes HeaderChunk(uint16_t format, uint16_t tracks, uint16_t division) {
  return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
               static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8),
               static_cast<uint8_t>(division)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Appends a delta time and the event bytes to a track body.
inline void Event(Bytes& body, uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Bytes d = VariableLength(delta);
  body.insert(body.end(), d.begin(), d.end());
  body.insert(body.end(), bytes.begin(), bytes.end());
}

inline void EndOfTrack(Bytes& body, uint32_t delta = 0) { Event(body, delta, {0xFF, 0x2F, 0x00}); }

// Format 0, 96 ticks per quarter, 120 BPM, 3/4 (bars of 288 ticks): a controller and a bend
// set at the start, notes across the bar lines, and an "all notes off" (controller 123) at
// the start of bar 4. MIDI tick t lies at song tick t x 3.5888671875: 288 -> 1,034,
// 432 -> 1,550, 576 -> 2,067, 864 -> 3,101.
inline Bytes ThreeBars() {
  Bytes body;
  Event(body, 0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});
  Event(body, 0, {0xF0, 0x01, 0xF7});
  Event(body, 0, {0xFF, 0x01, 0x01, 'a'});
  Event(body, 0, {0xB0, 7, 100});
  Event(body, 0, {0xE1, 0x00, 0x50});  // bend 10,240: value 160
  Event(body, 0, {0x90, 60, 100});
  Event(body, 288, {0x91, 64, 90});
  Event(body, 144, {0x80, 60, 0});
  Event(body, 144, {0x81, 64, 0});
  Event(body, 0, {0x90, 62, 80});
  Event(body, 288, {0x80, 62, 0});
  Event(body, 0, {0xB1, 123, 0});
  EndOfTrack(body);
  return Concat({HeaderChunk(0, 1, 96), TrackChunk(body)});
}
