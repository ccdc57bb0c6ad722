// Windows: every named output is replaced through a temporary beside it, flushed to disk
// before the rename; "-" is standard output, switched to binary mode.
#include "app/platform/output_target.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "app/platform/files.h"

namespace {
// Reads errno as it is now, so messages are built right after the failing call.
std::string Reason() { return std::strerror(errno); }
}  // namespace

bool OpenOutput(const std::string& path, OutputContent content, OutputTarget& target, std::string& error) {
  // Clears fields left from an earlier use of the same target.
  target = OutputTarget{};
  target.path = path;
  if (path == kStandardOutputPath) {
    // Only binary content is refused on a console; text may still go to it.
    if (content == OutputContent::kBinary && _isatty(_fileno(stdout))) {
      error = "standard output is a terminal: give -o FILE, or send it on with a pipe";
      return false;
    }
    // Without binary mode the C runtime would turn each newline byte into a CR LF pair.
    if (content == OutputContent::kBinary) _setmode(_fileno(stdout), _O_BINARY);
    target.file = stdout;
    target.standardOutput = true;
    return true;
  }
  // Writing goes to the temporary; the file at path is replaced only by FinishOutput's rename.
  target.file = OpenTemporaryBeside(path, target.temporary);
  if (target.file == nullptr) {
    error = path + ": cannot create a temporary file beside it: " + Reason();
    return false;
  }
  target.replaced = path;
  return true;
}

bool FinishOutput(OutputTarget& target, std::string& error) {
  bool ok = std::fflush(target.file) == 0;
  if (!ok) error = target.path + ": write failed: " + Reason();
  // _commit forces the temporary's bytes to disk before the rename makes it the named file.
  if (ok && !target.temporary.empty() && _commit(_fileno(target.file)) != 0) {
    error = target.path + ": cannot flush " + target.temporary + " to disk: " + Reason();
    ok = false;
  }
  // Standard output stays open; a close error is reported only when nothing failed earlier, so the
  // first error is kept.
  if (!target.standardOutput && std::fclose(target.file) != 0 && ok) {
    error = target.path + ": write failed: " + Reason();
    ok = false;
  }
  target.file = nullptr;
  if (target.temporary.empty()) return ok;
  if (ok && !RenameOver(target.temporary, target.replaced)) {
    error = target.path + ": cannot rename " + target.temporary + " to it (Windows error " +
            std::to_string(GetLastError()) + ")";
    ok = false;
  }
  // On any failure the temporary is deleted and the file at the path is left as it was.
  if (!ok) DeleteFileA(target.temporary.c_str());
  target.temporary.clear();
  return ok;
}

void AbandonOutput(OutputTarget& target) {
  // Gives up without reporting errors: closes the stream unless it is stdout and deletes the
  // temporary.
  if (target.file != nullptr && !target.standardOutput) std::fclose(target.file);
  target.file = nullptr;
  if (!target.temporary.empty()) DeleteFileA(target.temporary.c_str());
  target.temporary.clear();
}
