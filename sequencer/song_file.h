// The song file: the Song's own bytes, as embedded (header, coded tracks, terminator). Every
// Song is checked in full before the engine sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest Song accepted: its RenderBuffer (length + 22,050 frames of 8 bytes) and the
// WAV sizes derived from it must fit the 32-bit size fields of a WAV file.
constexpr uint32_t kMaxSongLength = (0xFFFFFFFFu - 36) / 8 - 22050;

// Returns "" when the stored (coded) Song can be run, otherwise "byte B: what is wrong".
std::string CheckSong(const uint8_t* bytes, size_t size);

bool LoadSongFile(const std::string& path, std::vector<uint8_t>& song, std::string& error);
bool LoadSongBytes(const uint8_t* bytes, size_t size, const std::string& name, std::vector<uint8_t>& song,
                   std::string& error);

// One event of a track, as writers (the MIDI importer, tests) describe it.
struct SongEvent {
  uint32_t tick;      // 24 bits
  uint8_t value;      // key or controller value
  uint8_t velocity;   // note-on tracks only
};
struct SongTrack {
  uint32_t kind;        // 1 note-on, 3 controller, 0 note-off
  uint32_t channel;     // 0-15
  uint32_t controller;  // controller tracks: 0-127
  std::vector<SongEvent> events;
};
// Lays the tracks out in the given order, codes them and adds the terminator.
std::vector<uint8_t> BuildSong(float tempo, uint32_t length, uint32_t samplesPerTick,
                               const std::vector<SongTrack>& tracks);
// The tracks of a song file that CheckSong accepts, in Song order: what BuildSong was given.
std::vector<SongTrack> DecodeSongTracks(const std::vector<uint8_t>& song);
