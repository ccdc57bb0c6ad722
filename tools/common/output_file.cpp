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

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  if (!ok) error = path + ": read failed: " + std::strerror(errno);
  std::fclose(file);
  return ok;
}
