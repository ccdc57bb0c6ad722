#include "app/platform/bank_location.h"

#include <windows.h>

namespace {
constexpr UINT kSystemFolderBuffer = 1024;
constexpr const char* kBankInSystemFolder = "\\drivers\\gm.dls";
}  // namespace

// The system's General MIDI bank in its drivers folder. GetSystemDirectoryA returns 0 on
// failure and the size it would need when the buffer is too small; either way there is no
// path to append to.
std::vector<std::string> BankSearchPath() {
  char folder[kSystemFolderBuffer];
  UINT length = GetSystemDirectoryA(folder, kSystemFolderBuffer);
  if (length == 0 || length >= kSystemFolderBuffer) return {};
  return {std::string(folder, length) + kBankInSystemFolder};
}
