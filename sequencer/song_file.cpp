/*
 * Checks, loads, builds and unpacks song files. CheckSong tests the header fields, the file size
 * against the coded byte count and the terminator, then walks a decoded copy track by track,
 * testing bounds, controller indexes, tick order, sample times and keys; the loaders keep bytes
 * only once it returns an empty string. BuildSong lays tracks out as planes and codes them, and
 * DecodeSongTracks reads them back.
 */
#include "sequencer/song_file.h"

#include <cmath>
#include <cstring>

#include "core/file_bytes.h"
#include "sequencer/song.h"
#include "core/little_endian.h"

namespace {
std::string At(size_t byte, const std::string& what) { return "byte " + std::to_string(byte) + ": " + what; }
}  // namespace

std::string CheckSong(const uint8_t* bytes, size_t size) {
  // Twenty bytes is the smallest song: a header and a terminator with no tracks.
  if (size < kSongHeaderBytes + 4) return At(0, "too short for a song (16-byte header and 4-byte terminator)");
  float tempo;
  std::memcpy(&tempo, bytes, sizeof tempo);
  const uint32_t length = ReadU32LE(bytes + 4);
  const uint32_t samplesPerTick = ReadU32LE(bytes + 8);
  const uint32_t n = ReadU32LE(bytes + 12);
  // This rejects zero, negative, infinite and NaN tempos.
  if (!std::isfinite(tempo) || !(tempo > 0.0f)) return At(0, "the tempo must be a finite positive number of beats per minute");
  if (length > kMaxSongLength) {
    return At(4, "the length of " + std::to_string(length) + " samples is more than the " +
                     std::to_string(kMaxSongLength) + " a WAV file can hold");
  }
  if (samplesPerTick == 0) return At(8, "samples per tick must be at least 1");
  // The last tick is rendered whole, so it must end within the tail: length 100 at 30,000 samples
  // per tick renders 30,000 frames, past the 22,150 the buffer holds.
  if (RenderedFrames(length, samplesPerTick) > RenderBufferFrames(length)) {
    return At(8, std::to_string(samplesPerTick) + " samples per tick: the last whole tick would run past the " +
                     "half second of room after the song's end");
  }
  // Sums in 64 bits so a huge count cannot wrap; the coded bytes must fill the file exactly
  // between header and terminator.
  if (uint64_t{kSongHeaderBytes} + n + 4 != size) {
    return At(12, "the header gives " + std::to_string(n) + " coded bytes but the file holds " +
                      std::to_string(size >= 20 ? size - 20 : 0) + " between header and terminator");
  }
  // The terminator is not coded, so it is read from the stored bytes.
  if (ReadU32LE(bytes + kSongHeaderBytes + n) != kTrackTerminator) {
    return At(kSongHeaderBytes + n, "the track data must end with the terminator FF FF FF FF");
  }
  // A copy of the whole file, so offsets match the stored bytes the messages name and the caller's
  // bytes stay coded.
  std::vector<uint8_t> decoded(bytes, bytes + size);
  DecodeSong(decoded.data());
  const size_t end = kSongHeaderBytes + size_t{n};
  size_t offset = kSongHeaderBytes;
  uint32_t tracks = 0;
  while (offset < end) {
    if (end - offset < 4) return At(offset, "a track header is cut off by the end of the track data");
    uint32_t header = ReadU32LE(decoded.data() + offset);
    if (header == kTrackTerminator) return At(offset, "a terminator inside the track data (the header's byte count is too large)");
    if (++tracks > kMaxTracks) return At(offset, "more than 65,536 tracks");
    const uint32_t events = TrackEventCount(header);
    const uint32_t kind = TrackKind(header);
    // Compared with the bytes left rather than added to offset, so the test cannot overflow.
    if (TrackBytes(header) > end - offset) {
      return At(offset, "track " + std::to_string(tracks - 1) + " (" + std::to_string(events) +
                            " events) runs past the end of the track data");
    }
    if (kind == kControllerTrack && TrackController(header) > 127) {
      return At(offset + 2, "controller index " + std::to_string(TrackController(header)) + " (0-127)");
    }
    const uint8_t* low = decoded.data() + offset + 4;
    uint32_t previous = 0;
    // Ticks must not fall within a track, since the scan routes a track's events in order and
    // stops at the first not yet due.
    for (uint32_t j = 0; j < events; ++j) {
      uint32_t tick = EventTick(low + j, events);
      if (tick < previous) {
        return At(offset + 4 + j, "event " + std::to_string(j) + " of track " + std::to_string(tracks - 1) +
                                      " lies before the event ahead of it (tick " + std::to_string(tick) + " < " +
                                      std::to_string(previous) + ")");
      }
      previous = tick;
      if (uint64_t{tick} * samplesPerTick > 0xFFFFFFFFu) {
        return At(offset + 4 + j, "event " + std::to_string(j) + " of track " + std::to_string(tracks - 1) +
                                      ": tick " + std::to_string(tick) + " x samples per tick does not fit 32 bits");
      }
      // On note tracks the value plane holds keys; controller values may use the whole byte.
      if (kind != kControllerTrack && low[3 * events + j] > 127) {
        return At(offset + 4 + 3 * events + j, "key " + std::to_string(low[3 * events + j]) + " of track " +
                                                   std::to_string(tracks - 1) + " (0-127)");
      }
    }
    offset += TrackBytes(header);
  }
  return "";
}

bool LoadSongBytes(const uint8_t* bytes, size_t size, const std::string& name, std::vector<uint8_t>& song,
                   std::string& error) {
  std::string what = CheckSong(bytes, size);
  if (!what.empty()) {
    error = name + ": " + what;
    return false;
  }
  // Keeps the bytes as stored, still coded.
  song.assign(bytes, bytes + size);
  return true;
}

bool LoadSongFile(const std::string& path, std::vector<uint8_t>& song, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  return LoadSongBytes(bytes.data(), bytes.size(), path, song, error);
}

std::vector<uint8_t> BuildSong(float tempo, uint32_t length, uint32_t samplesPerTick,
                               const std::vector<SongTrack>& tracks) {
  // Header fields after the tempo are filled once the coded byte count is known.
  std::vector<uint8_t> out(kSongHeaderBytes);
  std::memcpy(out.data(), &tempo, 4);
  for (const SongTrack& track : tracks) {
    const uint32_t n = static_cast<uint32_t>(track.events.size());
    AppendU32LE(out, n | track.controller << 16 | track.kind << 24 | track.channel << 28);
    for (int plane = 0; plane < 3; ++plane) {
      // Low, middle, then high byte of every tick, each plane a run of n bytes: tick 70000 gives
      // 112, 17 and 1.
      for (const SongEvent& e : track.events) out.push_back(static_cast<uint8_t>(e.tick >> (8 * plane)));
    }
    for (const SongEvent& e : track.events) out.push_back(e.value);
    if (track.kind == kNoteOnTrack) {
      for (const SongEvent& e : track.events) out.push_back(e.velocity);
    }
  }
  const uint32_t coded = static_cast<uint32_t>(out.size() - kSongHeaderBytes);
  std::memcpy(out.data() + 4, &length, 4);
  std::memcpy(out.data() + 8, &samplesPerTick, 4);
  std::memcpy(out.data() + 12, &coded, 4);
  AppendU32LE(out, kTrackTerminator);
  // Coded last, after the count is in the header, since EncodeSong reads it; the terminator stays
  // plain.
  EncodeSong(out.data());
  return out;
}

std::vector<SongTrack> DecodeSongTracks(const std::vector<uint8_t>& song) {
  // Decodes a copy; the song is one CheckSong accepted, so headers are not checked again.
  std::vector<uint8_t> decoded(song);
  DecodeSong(decoded.data());
  const SongHeader header = ReadSongHeader(decoded.data());
  std::vector<SongTrack> tracks;
  size_t offset = kSongHeaderBytes;
  const size_t end = kSongHeaderBytes + size_t{header.codedBytes};
  while (offset < end) {
    const uint32_t h = ReadU32LE(decoded.data() + offset);
    const uint32_t n = TrackEventCount(h);
    SongTrack track{TrackKind(h), TrackChannel(h), TrackController(h), {}};
    const uint8_t* low = decoded.data() + offset + 4;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t tick = EventTick(low + j, n);
      // Tracks other than note-on carry no velocity plane and get 0.
      track.events.push_back(SongEvent{tick, low[3 * n + j], track.kind == kNoteOnTrack ? low[4 * n + j] : uint8_t{0}});
    }
    tracks.push_back(std::move(track));
    offset += TrackBytes(h);
  }
  return tracks;
}
