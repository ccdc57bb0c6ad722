// Built into marrowfen-patch only: it runs Graphviz's `dot` as a child process (POSIX).
#include "tools/patch/graph_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/platform/files.h"
#include "core/file_bytes.h"
#include "engine/patch_file.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"
#include "tools/patch/patch_graph.h"
#include "tools/patch/patch_text.h"

// The current environment, passed to posix_spawn so that dot sees this process's variables.
extern char** environ;

namespace {

// Files that start with these four bytes are parsed as binary patch files; anything else is
// assembled as patch text.
constexpr char kPatchFileMagic[] = "PTCH";
constexpr size_t kPatchFileMagicBytes = 4;
constexpr const char* kDotProgram = "dot";

// The file name's extension in lower case ("svg"), or "".
std::string Extension(const std::string& path) {
  // Only the final path component's last dot counts: "out.tar.SVG" gives "svg" and "/a.b/out"
  // gives "".
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A patch file by its magic, anything else as a patch text; either must pass the checker.
bool ReadPatch(const std::string& path, PatchData& patch, std::string& error, int& code) {
  std::vector<uint8_t> bytes;
  // The exit code follows the stage: a failed read gives kExitFailed, and any later refusal gives
  // kExitBadInput.
  code = kExitFailed;
  if (!ReadFileBytes(path, bytes, error)) return false;
  code = kExitBadInput;
  if (bytes.size() >= kPatchFileMagicBytes && std::memcmp(bytes.data(), kPatchFileMagic, kPatchFileMagicBytes) == 0) {
    std::string what;
    if (!ParsePatchFile(bytes.data(), bytes.size(), patch, what)) {
      error = path + ": " + what;
      return false;
    }
    what = CheckPatch(patch);
    if (!what.empty()) {
      error = path + ": " + what;
      return false;
    }
    return true;
  }
  return AssemblePatchText(std::string(bytes.begin(), bytes.end()), path, true, patch, error);
}

// The first `dot` on PATH, or "".
std::string FindDot() {
  const std::string path = EnvironmentValue("PATH");
  size_t from = 0;
  // Using `<=` lets the segment after the last colon be tried. An empty segment, as in "a::b" or
  // an empty PATH, stands for the current directory.
  while (from <= path.size()) {
    size_t end = path.find(':', from);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(from, end - from);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + kDotProgram;
    // access with X_OK also succeeds for searchable directories, so directories are excluded.
    if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    from = end + 1;
  }
  return "";
}

// Runs `dot -TFORMAT FILE` and collects what it writes to standard output; its own messages
// go to this program's standard error.
bool RunDot(const std::string& dot, const std::string& format, const std::string& dotFile, std::vector<uint8_t>& image,
            std::string& error) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    error = std::string("cannot make a pipe for dot: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes standard output and both original ends are closed,
  // so dot holds no stray copy of the pipe.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const std::string formatOption = "-T" + format;
  std::vector<char*> argv = {const_cast<char*>(dot.c_str()), const_cast<char*>(formatOption.c_str()),
                             const_cast<char*>(dotFile.c_str()), nullptr};
  pid_t child;
  const int spawned = posix_spawn(&child, dot.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once; otherwise read would never see end of file after dot
  // exits.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    error = "cannot run " + dot + ": " + std::strerror(spawned);
    return false;
  }
  char buffer[1 << 16];
  ssize_t n;
  int readError = 0;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError = errno;
      break;
    }
    image.insert(image.end(), buffer, buffer + n);
  }
  close(pipeEnds[0]);
  int status = 0;
  // The child is reaped even after a read error, retrying when a signal interrupts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (readError != 0) {
    error = "cannot read what " + dot + " drew: " + std::strerror(readError);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = dot + " failed" + (WIFEXITED(status) ? " with exit status " + std::to_string(WEXITSTATUS(status)) : "");
    return false;
  }
  return true;
}

int Render(const std::string& dotText, const std::string& output, const std::string& format) {
  const std::string dot = FindDot();
  if (dot.empty()) {
    // Suggests the same name with a .dot extension, so "out.svg" with format "svg" gives
    // "out.dot". This works because format is the output's own extension.
    const std::string asDot = output.substr(0, output.size() - format.size()) + "dot";
    return Fail(kExitFailed, "cannot draw " + output + ": Graphviz's dot is not on PATH (install graphviz), or write "
                             "the graph as text with -o " + asDot);
  }
  std::string dotFile = (std::filesystem::temp_directory_path() / "marrowfen-graph-XXXXXX").string();
  // mkstemp replaces the XXXXXX in place, so dotFile then holds the real name that dot and remove
  // use.
  const int fd = mkstemp(dotFile.data());
  if (fd < 0) return Fail(kExitFailed, "cannot create a temporary file for dot: " + std::string(std::strerror(errno)));
  bool written = write(fd, dotText.data(), dotText.size()) == static_cast<ssize_t>(dotText.size());
  // A failed close also counts as a failed write.
  written = close(fd) == 0 && written;
  std::vector<uint8_t> image;
  std::string error;
  bool ok = written;
  if (!ok) {
    error = dotFile + ": write failed: " + std::strerror(errno);
  } else {
    ok = RunDot(dot, format, dotFile, image, error);
  }
  // The temporary file is removed on every path after creation, whether the write failed, dot
  // failed or dot succeeded.
  std::remove(dotFile.c_str());
  if (!ok) return Fail(kExitFailed, "cannot draw " + output + ": " + error);
  if (!WriteOutputFile(output, image, error)) return Fail(kExitFailed, error);
  return kExitOk;
}

}  // namespace

int RunGraphCommand(const std::string& input, const std::string& output) {
  const std::string extension = Extension(output);
  const bool picture = extension == "svg" || extension == "png";
  // An empty output means standard output. Only .svg and .png go through dot, while .dot and .gv
  // receive the text.
  if (!output.empty() && !picture && extension != "dot" && extension != "gv") {
    return Usage("graph writes OUT.dot (or .gv), OUT.svg or OUT.png, not " + output);
  }
  PatchData patch;
  std::string error;
  int code;
  if (!ReadPatch(input, patch, error, code)) return Fail(code, error);
  const std::string dot = PatchGraphDot(patch, input);
  if (picture) return Render(dot, output, extension);
  if (output.empty()) {
    std::fwrite(dot.data(), 1, dot.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write to standard output");
  }
  if (!WriteOutputFile(output, std::vector<uint8_t>(dot.begin(), dot.end()), error)) return Fail(kExitFailed, error);
  return kExitOk;
}
