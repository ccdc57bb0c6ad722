#include "engine/patch_file.h"

#include <cstring>

#include "core/file_bytes.h"

namespace {
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

bool ParsePatchFile(const uint8_t* bytes, size_t size, PatchData& patch, std::string& error) {
  if (size < kPatchFileHeaderBytes || std::memcmp(bytes, "PTCH", 4) != 0) {
    error = "byte 0: not a patch file (it must begin with \"PTCH\" and a 12-byte header)";
    return false;
  }
  uint32_t firstMono = ReadU32(bytes + 4);
  uint32_t firstStereo = ReadU32(bytes + 8);
  uint32_t count = ReadU32(bytes + 12);
  uint64_t expected = kPatchFileHeaderBytes + 2 * uint64_t{count};
  if (size != expected) {
    error = "byte 12: the header gives " + std::to_string(count) + " words (" +
            std::to_string(expected) + " bytes in all) but the file has " + std::to_string(size) + " bytes";
    return false;
  }
  patch.firstMonoWord = firstMono;
  patch.firstStereoWord = firstStereo;
  patch.words.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + kPatchFileHeaderBytes + 2 * size_t{i};
    patch.words[i] = static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  return true;
}

std::vector<uint8_t> SerializePatch(const PatchData& patch) {
  std::vector<uint8_t> out = {'P', 'T', 'C', 'H'};
  PutU32(out, patch.firstMonoWord);
  PutU32(out, patch.firstStereoWord);
  PutU32(out, patch.wordCount());
  for (uint16_t w : patch.words) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}

bool LoadPatchBytes(const uint8_t* bytes, size_t size, const std::string& name, PatchData& patch,
                    std::string& error) {
  std::string what;
  if (!ParsePatchFile(bytes, size, patch, what)) {
    error = name + ": " + what;
    return false;
  }
  what = CheckPatch(patch);
  if (!what.empty()) {
    error = name + ": " + what;
    return false;
  }
  return true;
}

bool LoadPatchFile(const std::string& path, PatchData& patch, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  return LoadPatchBytes(bytes.data(), bytes.size(), path, patch, error);
}
