/*
 * Writes the whole buffer through an output target: open, write, then finish. A short write
 * abandons the target instead of finishing it, and errno's text is added to the error.
 */
#include "tools/common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                     OutputContent content) {
  OutputTarget target;
  if (!OpenOutput(path, content, target, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), target.file) != bytes.size()) {
    error = path + ": write failed: " + std::strerror(errno);
    AbandonOutput(target);
    return false;
  }
  return FinishOutput(target, error);
}
