// Reading a checked song file back into tracks, and the readable listing of `marrowfen-song dump`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/song.h"
#include "sequencer/song_file.h"

// The tracks of a song file that CheckSong accepts, in Song order.
std::vector<SongTrack> DecodeSongTracks(const std::vector<uint8_t>& song);

// "C4" for key 60, "A4" for 69.
std::string KeyName(uint32_t key);

// The song's header, then every track and every event (tick, sample time, seconds, channel,
// kind, key or controller, value, velocity). The song must pass CheckSong.
std::string DumpSong(const std::vector<uint8_t>& song);
