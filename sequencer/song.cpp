/*
 * Undoes the running-sum coding of the track bytes and dispatches due events. Each scan walks the
 * tracks in stored order from the first, while per track the engine keeps the index and sample
 * time of the next event; these carry over between scans, so each event is routed once.
 * ResetTrackCursors sets them before a render and SetSong names the bytes read.
 */
#include "sequencer/song.h"

#include <cstring>

#include "sequencer/routing.h"
#include "core/little_endian.h"

namespace {
// Stores the sample time of the event whose time-plane-low byte is at p.
void EventTime(Engine& engine, uint32_t track, const uint8_t* p, uint32_t n) {
  uint32_t tick = EventTick(p, n);
  // Tick 3 at 64 samples per tick is due at sample 192; CheckSong rejects products that do not fit
  // 32 bits.
  engine.nextEventTime[track] = tick * engine.samplesPerTick;
}
}  // namespace

SongHeader ReadSongHeader(const uint8_t* song) {
  SongHeader header;
  std::memcpy(&header, song, sizeof header);
  return header;
}

uint64_t RenderBufferFrames(uint32_t songLength) { return uint64_t{songLength} + kRenderTailFrames; }

uint64_t RenderedFrames(uint32_t songLength, uint32_t samplesPerTick) {
  // A length that is negative as a signed value renders nothing; otherwise whole ticks, so length
  // 100 at 64 per tick gives 2 ticks, 128 frames.
  if (static_cast<int32_t>(songLength) <= 0 || samplesPerTick == 0) return 0;
  uint64_t ticks = (uint64_t{songLength} + samplesPerTick - 1) / samplesPerTick;
  return ticks * samplesPerTick;
}

void DecodeSong(uint8_t* song) {
  uint32_t n = ReadSongHeader(song).codedBytes;
  uint8_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Stored byte plus the last decoded byte, so stored 5, 3 decode to 5, 8.
    previous = static_cast<uint8_t>(song[kSongHeaderBytes + i] + previous);
    song[kSongHeaderBytes + i] = previous;
  }
}

void EncodeSong(uint8_t* song) {
  uint32_t n = ReadSongHeader(song).codedBytes;
  uint8_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t decoded = song[kSongHeaderBytes + i];
    song[kSongHeaderBytes + i] = static_cast<uint8_t>(decoded - previous);
    previous = decoded;
  }
}

void SetSong(Engine& engine, uint8_t* song) {
  engine.songBytes = song;
  engine.readPosition = 0;
  engine.trackCounter = 0;
}

void ResetTrackCursors(Engine& engine) {
  std::memset(engine.nextEventIndex, 0, sizeof engine.nextEventIndex);
  // All ones equals kTrackTerminator, which ScanTrack reads as a time not yet computed.
  std::memset(engine.nextEventTime, 0xFF, sizeof engine.nextEventTime);
}

bool ScanTrack(Engine& engine, uint32_t position) {
  const uint8_t* songBytes = engine.songBytes;
  uint32_t header = ReadU32LE(songBytes + engine.readPosition);
  engine.readPosition += 4;
  if (header == kTrackTerminator) return false;
  const uint32_t t = engine.trackCounter;
  uint32_t* nextEventIndex = engine.nextEventIndex;
  uint32_t* nextEventTime = engine.nextEventTime;
  const uint32_t n = TrackEventCount(header);
  const uint32_t kind = TrackKind(header);
  const int channel = static_cast<int>(TrackChannel(header));
  uint32_t j = nextEventIndex[t];
  if (j < n) {
    const uint8_t* timeLow = songBytes + engine.readPosition;
    const uint8_t* p = timeLow + j;
    if (nextEventTime[t] == kTrackTerminator) EventTime(engine, t, p, n);
    // Routes events in order while due; the first later event keeps its time for the next scan.
    while (nextEventTime[t] <= position) {
      uint8_t value = p[3 * n];
      if (kind == kControllerTrack) {
        RouteController(engine, channel, value, static_cast<int>(TrackController(header)));
      } else {
        bool on = kind == kNoteOnTrack;
        uint8_t velocity = on ? p[4 * n] : 0;
        RouteNote(engine, channel, value, velocity, on);
      }
      j += 1;
      nextEventIndex[t] = j;
      if (j >= n) break;
      p += 1;
      EventTime(engine, t, p, n);
    }
  }
  // Skips the whole track body whatever the cursor: four planes, plus velocities on note-on
  // tracks.
  engine.readPosition += 4 * n + (kind == kNoteOnTrack ? n : 0);
  engine.trackCounter += 1;
  return true;
}

void ScanSong(Engine& engine, uint32_t position) {
  engine.readPosition = kSongHeaderBytes;
  engine.trackCounter = 0;
  while (ScanTrack(engine, position)) {
  }
}
