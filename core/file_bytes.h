// Reading a whole input file (a patch, a song, a MIDI file, a SoundFont) into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// On failure `error` is "PATH: what went wrong".
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
