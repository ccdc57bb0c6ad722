// Output files of the authoring tools (inputs are read with ReadFileBytes, engine/file_bytes.h). An output is written to a temporary file
// beside its destination and renamed into place only once complete, so a failed or refused
// run never leaves a partial file or loses the one that was there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// On failure `error` is "PATH: what went wrong" and no file is left behind.
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
