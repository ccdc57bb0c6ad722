/*
 * Builds the POSIX bank search path: gm.dls in the executable's folder, then the user's data
 * folder, then two system share folders, in that order.
 */
#include "app/platform/bank_location.h"

#include "app/platform/files.h"

namespace {
constexpr const char* kBankFileName = "gm.dls";
}

std::vector<std::string> BankSearchPath() {
  std::vector<std::string> folders;
  folders.push_back(ExecutableFolder());
  std::string dataHome = EnvironmentValue("XDG_DATA_HOME");
  // An unset or empty XDG_DATA_HOME falls back to $HOME/.local/share; with neither set, that entry
  // is left out.
  if (dataHome.empty()) {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) dataHome = home + "/.local/share";
  }
  if (!dataHome.empty()) folders.push_back(dataHome + "/marrowfen");
  folders.push_back("/usr/local/share/marrowfen");
  folders.push_back("/usr/share/marrowfen");
  std::vector<std::string> paths;
  for (const std::string& folder : folders) paths.push_back(folder + "/" + kBankFileName);
  return paths;
}
