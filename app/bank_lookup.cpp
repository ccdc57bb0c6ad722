/*
 * Returns the first search-path entry that exists as a regular file, else empty.
 */
#include "app/bank_lookup.h"

#include "app/platform/bank_location.h"
#include "app/platform/files.h"

std::string FindBankFile() {
  for (const std::string& path : BankSearchPath()) {
    if (FileExists(path)) return path;
  }
  return "";
}
