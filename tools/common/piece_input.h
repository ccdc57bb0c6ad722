// The inputs of a quick preview: a patch from a patch file or straight from its patch text,
// a song from a song file or straight from a Standard MIDI File, told apart by content. The
// text goes through the assembler and the MIDI file through the importer, as
// `marrowfen-patch asm` and `marrowfen-song import` (with its defaults) would take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch_file.h"

// A checked Patch; false with "PATH: ..." (or "PATH:LINE:COLUMN: ...") in `error`.
bool LoadPatchInput(const std::string& path, PatchData& patch, std::string& error);
// A checked song, as stored; false with "PATH: ..." in `error`.
bool LoadSongInput(const std::string& path, std::vector<uint8_t>& song, std::string& error);
