// Output and input files of the authoring tools. An output is written to a temporary file
// beside its destination and renamed into place only once complete, so a failed or refused
// run never leaves a partial file or loses the one that was there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// On failure `error` is "PATH: what went wrong" and no file is left behind.
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Reads a whole file; on failure `error` is "PATH: what went wrong".
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
