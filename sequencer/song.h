// The Song: a 16-byte header and running-sum coded tracks of byte planes, scanned before every
// tick so that each due event reaches the router before the tick's first sample.
#pragma once

#include <cstdint>

#include "core/engine_state.h"

constexpr uint32_t kSongHeaderBytes = 16;
constexpr uint32_t kTrackTerminator = 0xFFFFFFFFu;

// Track kinds (bits 24-27 of a track header); every other kind is a note-off track.
constexpr uint32_t kNoteOnTrack = 1;
constexpr uint32_t kControllerTrack = 3;

// Frames the RenderBuffer holds beyond the Song's length: half a second of silence.
constexpr uint32_t kRenderTailFrames = 22050;

struct SongHeader {
  float tempo;              // beats per minute
  uint32_t length;          // samples
  uint32_t samplesPerTick;  // at least 1
  uint32_t codedBytes;      // N, the track bytes that follow
};

inline uint32_t TrackEventCount(uint32_t header) { return header & 0xFFFF; }
inline uint32_t TrackController(uint32_t header) { return (header >> 16) & 0xFF; }
inline uint32_t TrackKind(uint32_t header) { return (header >> 24) & 0xF; }
inline uint32_t TrackChannel(uint32_t header) { return header >> 28; }
// Bytes of a track: header, three time planes, the value plane and, for note-ons, velocities.
inline uint32_t TrackBytes(uint32_t header) {
  uint32_t n = TrackEventCount(header);
  return 4 + 4 * n + (TrackKind(header) == kNoteOnTrack ? n : 0);
}

// The tick of one event from its three time planes: `low` is its byte in the low plane of a
// decoded track of n events; the middle and high planes follow n and 2n bytes on.
inline uint32_t EventTick(const uint8_t* low, uint32_t n) {
  return static_cast<uint32_t>(low[2 * n]) * 65536u + static_cast<uint32_t>(low[n]) * 256u + low[0];
}

SongHeader ReadSongHeader(const uint8_t* song);

// Frames the RenderBuffer must have for a Song: its length plus the silent tail.
uint64_t RenderBufferFrames(uint32_t songLength);
// Frames a render writes: the Song's length rounded up to whole ticks.
uint64_t RenderedFrames(uint32_t songLength, uint32_t samplesPerTick);

// Decoded byte i = stored byte i + decoded byte i - 1 (mod 256); the terminator is not coded.
void DecodeSong(uint8_t* song);
// The inverse, for writers.
void EncodeSong(uint8_t* song);

// The Song an engine plays; the scan reads it from the engine record.
void SetSong(Engine& engine, uint8_t* song);

// Every TrackCursor back to its first event, its time not yet computed. Once per render.
void ResetTrackCursors(Engine& engine);

// Handles the Track at the read position; false when it reads the terminator.
bool ScanTrack(Engine& engine, uint32_t position);

// Dispatches every event due at or before sample `position`, Track by Track.
void ScanSong(Engine& engine, uint32_t position);
