// What the instrument plays: a patch (a patch file, a patch text, or the shipped piece's
// patch when no path is set) and a bank (a DLS file, or the one the program would find).
// Read and checked off the audio thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch_file.h"

struct InstrumentPaths {
  std::string patch;  // "" for the shipped piece's patch
  std::string bank;   // "" to look for gm.dls as the program does
};

struct InstrumentSettings {
  InstrumentPaths paths;
  PatchData patch;
  std::vector<uint8_t> bank;
};

// Reads and checks both files. False with one line in `error` that names the file, the
// place and what is wrong.
bool ReadInstrumentSettings(const InstrumentPaths& paths, InstrumentSettings& settings, std::string& error);
