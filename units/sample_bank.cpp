#include "units/sample_bank.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/kernels.h"
#include "engine/memory.h"

SampleBankWave SampleBank[kSampleBankCapacity];

namespace {
bool TagAt(const uint8_t* bytes, uint32_t byteCount, uint32_t i) {
  return byteCount - i >= 4 && std::memcmp(bytes + i, "data", 4) == 0;
}

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

// The scan does not interpret the DLS structure: a "data" tag counts at any offset and every
// chunk is read as signed 16-bit mono. A chunk whose length runs past the bytes read keeps
// what is there: its length (and allocation) is clamped to the bytes after the tag's length
// field. After the 512th chunk further tags are ignored.
void LoadSampleBank(const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr) return;
  uint32_t i = 0;
  int c = 0;
  while (i < byteCount && c < kSampleBankCapacity) {
    if (TagAt(bytes, byteCount, i)) {
      uint32_t available = byteCount - i >= 8 ? byteCount - i - 8 : 0;
      uint32_t stated = byteCount - i >= 8 ? ReadU32(bytes + i + 4) : 0;
      uint32_t len = stated < available ? stated : available;
      SampleBank[c].waveLength = len;
      auto* entries = static_cast<StereoPair*>(AllocZeroed(static_cast<size_t>(len) * sizeof(StereoPair)));
      SampleBank[c].waveData = entries;
      i += 8;
      for (uint32_t j = 0; j < len / 2; ++j) {
        int16_t s = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        StereoPair v = Div(Splat(static_cast<double>(s)), C(kThirtyTwoKi));
        entries[2 * j] = v;
        entries[2 * j + 1] = v;
        i += 2;
      }
      c += 1;
    }
    i += 1;
  }
}

void FreeSampleBank() {
  for (SampleBankWave& wave : SampleBank) {
    std::free(wave.waveData);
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
