// Patch files: the reader and the checker take any bytes without a memory error. Running
// what they accept is the random-piece target's work.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/graph.h"
#include "engine/patch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchData patch;
  std::string error;
  if (!ParsePatchFile(data, size, patch, error)) return 0;
  CheckPatch(patch);
  return 0;
}
