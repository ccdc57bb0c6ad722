// Output files of the authoring tools (inputs are read with ReadFileBytes, engine/file_bytes.h),
// written where `-o PATH` says as app/platform/output_target.h describes: a file is replaced
// only once its new contents are complete, a device, FIFO or socket is written straight to,
// and "-" is standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/output_target.h"

// On failure `error` is "PATH: what went wrong" and no file is left behind or changed.
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                     OutputContent content = OutputContent::kBinary);
