#include "sequencer/song.h"

#include <cstring>

#include "sequencer/routing.h"

uint32_t SamplesPerTick = 0;

namespace {
uint8_t* songBytes = nullptr;
uint32_t readPosition = 0;  // byte offset of the next Track in the decoded song
uint32_t trackCounter = 0;

// TrackCursors, indexed by a Track's position in the Song.
uint32_t nextEventIndex[kMaxTracks];
uint32_t nextEventTime[kMaxTracks];  // all ones: not computed yet

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // the targets are little-endian, as the Song is
}

// Stores the sample time of the event whose time-plane-low byte is at p.
void EventTime(uint32_t track, const uint8_t* p, uint32_t n) {
  uint32_t tick = static_cast<uint32_t>(p[2 * n]) * 65536u + static_cast<uint32_t>(p[n]) * 256u + p[0];
  nextEventTime[track] = tick * SamplesPerTick;
}
}  // namespace

SongHeader ReadSongHeader(const uint8_t* song) {
  SongHeader header;
  std::memcpy(&header, song, sizeof header);
  return header;
}

void DecodeSong(uint8_t* song) {
  uint32_t n = ReadSongHeader(song).codedBytes;
  uint8_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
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

void SetSong(uint8_t* song) { songBytes = song; }

const uint8_t* SongBytes() { return songBytes; }

void ResetTrackCursors() {
  std::memset(nextEventIndex, 0, sizeof nextEventIndex);
  std::memset(nextEventTime, 0xFF, sizeof nextEventTime);
}

bool ScanTrack(uint32_t position) {
  uint32_t header = ReadU32(songBytes + readPosition);
  readPosition += 4;
  if (header == kTrackTerminator) return false;
  const uint32_t t = trackCounter;
  const uint32_t n = TrackEventCount(header);
  const uint32_t kind = TrackKind(header);
  const int channel = static_cast<int>(TrackChannel(header));
  uint32_t j = nextEventIndex[t];
  if (j < n) {
    const uint8_t* timeLow = songBytes + readPosition;
    const uint8_t* p = timeLow + j;
    if (nextEventTime[t] == kTrackTerminator) EventTime(t, p, n);
    while (nextEventTime[t] <= position) {
      uint8_t value = p[3 * n];
      if (kind == kControllerTrack) {
        RouteController(channel, value, static_cast<int>(TrackController(header)));
      } else {
        bool on = kind == kNoteOnTrack;
        uint8_t velocity = on ? p[4 * n] : 0;
        RouteNote(channel, value, velocity, on);
      }
      j += 1;
      nextEventIndex[t] = j;
      if (j >= n) break;
      p += 1;
      EventTime(t, p, n);
    }
  }
  readPosition += 4 * n + (kind == kNoteOnTrack ? n : 0);
  trackCounter += 1;
  return true;
}

void ScanSong(uint32_t position) {
  readPosition = kSongHeaderBytes;
  trackCounter = 0;
  while (ScanTrack(position)) {
  }
}

void ResetSong() {
  songBytes = nullptr;
  readPosition = 0;
  trackCounter = 0;
  SamplesPerTick = 0;
}
