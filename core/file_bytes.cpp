/*
 * Reads a whole file into a byte vector in 64 KiB chunks, replacing the vector's contents, and
 * reports any failure with the path and strerror's text.
 */
#include "core/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Cleared only after the open succeeds, so a path that cannot be opened leaves bytes as it was.
  bytes.clear();
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  if (!ok) error = path + ": read failed: " + std::strerror(errno);
  std::fclose(file);
  return ok;
}
