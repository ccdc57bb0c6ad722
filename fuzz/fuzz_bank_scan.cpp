// Bank files: the scan takes any bytes. Whatever it finds must stay within the bytes read, and
// every wave must be readable end to end through ReadTable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/kernels.h"
#include "core/numerics.h"
#include "units/sample_bank.h"
#include "units/samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBankFileBytes) return 0;
  auto engineRecord = std::make_unique<Engine>();
  Engine& engine = *engineRecord;
  LoadSampleBank(engine, data, static_cast<uint32_t>(size));
  {
    RenderNumerics numerics;
    for (const SampleBankWave& wave : engine.sampleBank) {
      if (wave.waveData == nullptr) break;
      // Each entry takes at least one byte of the file.
      if (wave.waveLength > size) std::abort();
      const SampleTable table = {Splat(static_cast<double>(wave.waveLength)), wave.waveData};
      const double length = static_cast<double>(wave.waveLength);
      for (double p : {-length, -1.0, 0.0, 0.5, length - 0.5, length, 2.0 * length - 0.25}) {
        StereoPair v = ReadTable(table, Splat(p));
        if (Lane0(v) < -1.0 || Lane0(v) > 1.0) std::abort();
      }
    }
  }
  FreeSampleBank(engine);
  return 0;
}
