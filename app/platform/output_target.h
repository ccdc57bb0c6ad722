// Where a tool's output goes (`-o PATH`), so that writing it never harms what is there:
// - a regular file, or a name that does not exist yet, gets a temporary file in its folder,
//   synced to disk and renamed over it once complete, keeping the old file's permission bits;
//   a failed run leaves the old file as it was;
// - a symbolic link is followed: the file it names is replaced that way, and the link stays;
// - anything else (a character device, a FIFO, a socket) is written straight to;
// - "-" is standard output, refused for binary output when it is a terminal.
#pragma once

#include <cstdio>
#include <string>

constexpr char kStandardOutputPath[] = "-";

enum class OutputContent { kBinary, kText };

struct OutputTarget {
  std::string path;          // as given, for messages
  std::FILE* file = nullptr;
  std::string temporary;     // "" unless the output is renamed over `replaced` once complete
  std::string replaced;      // the regular file (or new name) the temporary replaces
  bool standardOutput = false;
};

// Opens the output; false with "PATH: reason" in `error`, having created nothing.
bool OpenOutput(const std::string& path, OutputContent content, OutputTarget& target, std::string& error);
// Flushes and closes what was written; a replacement is synced and renamed into place. False
// with "PATH: reason" in `error` if anything failed, with the temporary removed.
bool FinishOutput(OutputTarget& target, std::string& error);
// Closes the output after a failure, removing the temporary; an existing file stays untouched.
void AbandonOutput(OutputTarget& target);
