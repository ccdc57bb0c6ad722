#include "plugin/instrument_settings.h"

#include <cstring>

#include "app/bank_lookup.h"
#include "data/embedded_piece.h"
#include "core/file_bytes.h"
#include "tools/patch/patch_text.h"
#include "units/sample_bank.h"

namespace {
constexpr char kPatchFileMagic[] = "PTCH";
constexpr size_t kMagicBytes = 4;

bool ReadPatch(const std::string& path, PatchData& patch, std::string& error) {
  if (path.empty()) {
    const EmbeddedBlob blob = EmbeddedPatch();
    return LoadPatchBytes(blob.data, blob.size, "the shipped patch", patch, error);
  }
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  if (bytes.size() >= kMagicBytes && std::memcmp(bytes.data(), kPatchFileMagic, kMagicBytes) == 0) {
    return LoadPatchBytes(bytes.data(), bytes.size(), path, patch, error);
  }
  // Anything else is taken for a patch text and assembled, with the same checks.
  const std::string text(bytes.begin(), bytes.end());
  return AssemblePatchText(text, path, /*check=*/true, patch, error);
}
}  // namespace

bool ReadInstrumentSettings(const InstrumentPaths& paths, InstrumentSettings& settings, std::string& error) {
  settings.paths = paths;
  if (!ReadPatch(paths.patch, settings.patch, error)) return false;
  if (paths.bank.empty()) {
    // As the program does: no bank found means an empty bank, not a failure.
    const std::string found = FindBankFile();
    settings.bank = found.empty() ? std::vector<uint8_t>{} : ReadBankFile(found, nullptr);
    return true;
  }
  std::string bankError;
  settings.bank = ReadBankFile(paths.bank, &bankError);
  if (!bankError.empty()) {
    error = bankError;
    return false;
  }
  return true;
}
