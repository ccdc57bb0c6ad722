#include "tools/common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/platform/files.h"

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string temporary;
  std::FILE* file = OpenTemporaryBeside(path, temporary);
  if (file == nullptr) {
    error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  if (!ok) error = path + ": write failed: " + std::strerror(errno);
  if (std::fclose(file) != 0 && ok) {
    error = path + ": write failed: " + std::strerror(errno);
    ok = false;
  }
  if (ok && !RenameOver(temporary, path)) {
    error = path + ": cannot rename " + temporary + " to it: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

