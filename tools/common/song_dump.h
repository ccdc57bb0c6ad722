// The readable listing of `marrowfen-song dump`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/song.h"
#include "sequencer/song_file.h"

// "C4" for key 60, "A4" for 69.
std::string KeyName(uint32_t key);

// The song's header, then every track and every event (tick, sample time, seconds, channel,
// kind, key or controller, value, velocity). The song must pass CheckSong.
std::string DumpSong(const std::vector<uint8_t>& song);
