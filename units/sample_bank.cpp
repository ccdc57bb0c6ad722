#include "units/sample_bank.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kernels.h"
#include "core/memory.h"
#include "core/little_endian.h"

namespace {
constexpr uint32_t kTagBytes = 4;
constexpr uint32_t kChunkHeaderBytes = 8;  // the tag and the 32-bit length

// A tag test never reads past the bytes read.
bool TagAt(const uint8_t* bytes, uint64_t byteCount, uint64_t i) {
  return byteCount - i >= kTagBytes && std::memcmp(bytes + i, "data", kTagBytes) == 0;
}

}  // namespace

// The scan does not interpret the DLS structure: a "data" tag counts at any offset and every
// chunk is read as signed 16-bit mono. A chunk whose length runs past the bytes read keeps
// what is there: its length (and allocation) is clamped to the bytes after its length field,
// none when the length field itself is cut off. After the 512th chunk further tags are
// ignored.
void LoadSampleBank(Engine& engine, const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr) return;
  uint64_t i = 0;  // wide enough that stepping past the last byte never wraps
  int c = 0;
  while (i < byteCount && c < kSampleBankCapacity) {
    if (TagAt(bytes, byteCount, i)) {
      const auto remaining = static_cast<uint32_t>(byteCount - i);
      const uint32_t available = remaining >= kChunkHeaderBytes ? remaining - kChunkHeaderBytes : 0;
      const uint32_t stated = remaining >= kChunkHeaderBytes ? ReadU32LE(bytes + i + kTagBytes) : 0;
      const uint32_t len = stated < available ? stated : available;
      auto* entries = static_cast<StereoPair*>(AllocZeroed(engine, size_t{len} * sizeof(StereoPair)));
      engine.sampleBank[c].waveLength = len;
      engine.sampleBank[c].waveData = entries;
      const uint8_t* sample = bytes + i + kChunkHeaderBytes;
      for (uint32_t j = 0; j < len / 2; ++j, sample += 2) {
        const auto s = static_cast<int16_t>(ReadU16LE(sample));
        const StereoPair v = Div(Splat(static_cast<double>(s)), C(kThirtyTwoKi));
        entries[2 * j] = v;
        entries[2 * j + 1] = v;
      }
      c += 1;
      // Resume right after the byte that follows the converted samples (past the end, which
      // ends the scan, when the length field was cut off).
      i += kChunkHeaderBytes + 2 * (len / 2);
    }
    i += 1;
  }
}

void FreeSampleBank(Engine& engine) {
  for (SampleBankWave& wave : engine.sampleBank) {
    FreeBlock(engine, wave.waveData);
    wave = SampleBankWave{0, nullptr};
  }
}

std::vector<uint8_t> ReadBankFile(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error) *error = path + ": " + std::strerror(errno);
    return bytes;
  }
  bytes.resize(kMaxBankFileBytes);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  if (std::ferror(file)) {
    if (error) *error = path + ": read failed: " + std::strerror(errno);
    got = 0;
  }
  std::fclose(file);
  bytes.resize(got);
  return bytes;
}
