// SoundFont files: the reader must refuse or read anything without a memory error; what it
// reads must plan and write a bank whose scan finds exactly its waves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/common/dls_bank.h"
#include "tools/common/sf2_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundFont font;
  if (!ReadSoundFont(data, size, font).empty()) return 0;
  BankPlan plan;
  if (!PlanBank(font, plan).empty()) return 0;
  std::vector<size_t> tags;
  const std::vector<uint8_t> dls = WriteDls(plan, &tags);
  const std::vector<BankTag> found = ScanBankTags(dls.data(), dls.size());
  if (dls.size() <= 10485759 && found.size() != tags.size()) std::abort();
  std::vector<DlsWaveInfo> waves;
  if (!ReadDlsWaves(dls.data(), dls.size(), waves).empty() || waves.size() != plan.waves.size()) std::abort();
  return 0;
}
