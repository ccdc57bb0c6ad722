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
