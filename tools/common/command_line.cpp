/*
 * Keeps the tool's name in one file-level pointer and prefixes it to each line Fail, Usage and
 * Note print on stderr; Usage always returns kExitBadInput.
 */
#include "tools/common/command_line.h"

#include <cstdio>
#include <cstring>

namespace {
const char* toolName = "marrowfen";
}

// Only the pointer is stored, so the text must outlive later messages.
void SetToolName(const char* name) { toolName = name; }

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", toolName, message.c_str());
  return code;
}

int Usage(const std::string& message) { return Fail(kExitBadInput, message + " (see --help)"); }

void Note(const std::string& path, uint32_t count, const char* what) {
  if (count > 0) std::fprintf(stderr, "%s: %s: note: %u %s\n", toolName, path.c_str(), count, what);
}

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
  }
  return false;
}
