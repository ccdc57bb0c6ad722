/*
 * Turns patch bytes into PatchData and back. LoadPatchFile reads a file and passes the bytes to
 * LoadPatchBytes. LoadPatchBytes checks the layout with ParsePatchFile, then the content with
 * CheckPatch, and puts the given name before either message. SerializePatch writes the layout that
 * ParsePatchFile reads.
 */
#include "engine/patch_file.h"

#include <cstring>

#include "core/file_bytes.h"
#include "core/little_endian.h"

namespace {
}  // namespace

bool ParsePatchFile(const uint8_t* bytes, size_t size, PatchData& patch, std::string& error) {
  // The size and magic are checked before any read, so the three u32 reads below stay inside the
  // bytes.
  if (size < kPatchFileHeaderBytes || std::memcmp(bytes, "PTCH", 4) != 0) {
    error = "byte 0: not a patch file (it must begin with \"PTCH\" and a 12-byte header)";
    return false;
  }
  uint32_t firstMono = ReadU32LE(bytes + 4);
  uint32_t firstStereo = ReadU32LE(bytes + 8);
  uint32_t count = ReadU32LE(bytes + 12);
  // This is computed in 64 bits so a count near 2^32 cannot wrap. A count of 3 needs exactly 22
  // bytes, and extra trailing bytes are refused as well as missing ones.
  uint64_t expected = kPatchFileHeaderBytes + 2 * uint64_t{count};
  if (size != expected) {
    error = "byte 12: the header gives " + std::to_string(count) + " words (" +
            std::to_string(expected) + " bytes in all) but the file has " + std::to_string(size) + " bytes";
    return false;
  }
  // The fields are written only after both checks pass, so a refused layout leaves `patch` as it
  // was.
  patch.firstMonoWord = firstMono;
  patch.firstStereoWord = firstStereo;
  patch.words.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + kPatchFileHeaderBytes + 2 * size_t{i};
    patch.words[i] = ReadU16LE(p);
  }
  return true;
}

std::vector<uint8_t> SerializePatch(const PatchData& patch) {
  std::vector<uint8_t> out = {'P', 'T', 'C', 'H'};
  AppendU32LE(out, patch.firstMonoWord);
  AppendU32LE(out, patch.firstStereoWord);
  AppendU32LE(out, patch.wordCount());
  for (uint16_t w : patch.words) AppendU16LE(out, w);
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
