// marrowfen-patch: assembles patch texts into patch files, writes patch files back as text,
// and checks patch files as the engine would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/patch_file.h"
#include "tools/patch/patch_text.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

const char kUsage[] =
    "usage: marrowfen-patch asm IN.txt -o OUT.patch\n"
    "       marrowfen-patch disasm IN.patch [-o OUT.txt]\n"
    "       marrowfen-patch check IN.patch\n"
    "\n"
    "  asm     assembles a patch text into a patch file; the patch must pass the engine's\n"
    "          checker. Errors name FILE:LINE:COLUMN.\n"
    "  disasm  writes a patch file as patch text (to OUT.txt, or to standard output) that\n"
    "          assembles back to exactly the same words\n"
    "  check   checks a patch file as the engine does before it runs one\n"
    "  -h, --help  this text\n"
    "\n"
    "Output files are written under a temporary name and renamed into place once complete;\n"
    "on failure nothing is written. The language: docs/patch-language.md.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad input or usage.\n";

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "marrowfen-patch: %s\n", message.c_str());
  return code;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = path + ": read failed";
    return false;
  }
  return true;
}

// Writes beside `path` under a temporary name and renames into place once complete.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  std::string temporary = path + ".partial-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0644);  // mkstemp makes 0600; the result is an ordinary output file
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!ok) error = path + ": write failed: " + std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    error = path + ": write failed: " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot rename the temporary file into place: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

struct Arguments {
  std::string command, input, output;
};

bool ParseArguments(int argc, char** argv, Arguments& a, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        error = arg + " needs a file name";
        return false;
      }
      if (!a.output.empty()) {
        error = "-o is given twice";
        return false;
      }
      a.output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (a.command.empty()) {
      a.command = arg;
    } else if (a.input.empty()) {
      a.input = arg;
    } else {
      error = "unexpected argument " + arg;
      return false;
    }
  }
  if (a.command != "asm" && a.command != "disasm" && a.command != "check") {
    error = a.command.empty() ? "no command: give asm, disasm or check" : "unknown command " + a.command;
    return false;
  }
  if (a.input.empty()) {
    error = a.command + " needs an input file";
    return false;
  }
  if (a.command == "asm" && a.output.empty()) {
    error = "asm needs an output file: -o OUT.patch";
    return false;
  }
  if (a.command == "check" && !a.output.empty()) {
    error = "check writes no file; it takes no -o";
    return false;
  }
  return true;
}

int Assemble(const Arguments& a) {
  std::string text, error;
  if (!ReadFile(a.input, text, error)) return Fail(kExitFailed, error);
  PatchData patch;
  if (!AssemblePatchText(text, a.input, true, patch, error)) return Fail(kExitBadInput, error);
  std::vector<uint8_t> bytes = SerializePatch(patch);
  if (!WriteFileAtomically(a.output, bytes.data(), bytes.size(), error)) return Fail(kExitFailed, error);
  return kExitOk;
}

bool ReadPatch(const std::string& path, PatchData& patch, std::string& error, int& code) {
  std::string bytes;
  code = kExitFailed;
  if (!ReadFile(path, bytes, error)) return false;
  code = kExitBadInput;
  std::string what;
  if (!ParsePatchFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), patch, what)) {
    error = path + ": " + what;
    return false;
  }
  return true;
}

int Disassemble(const Arguments& a) {
  PatchData patch;
  std::string error;
  int code;
  if (!ReadPatch(a.input, patch, error, code)) return Fail(code, error);
  std::string text;
  if (!DisassemblePatch(patch, a.input, text, error)) return Fail(kExitBadInput, a.input + ": " + error);
  if (a.output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write to standard output");
  }
  if (!WriteFileAtomically(a.output, text.data(), text.size(), error)) return Fail(kExitFailed, error);
  return kExitOk;
}

int Check(const Arguments& a) {
  PatchData patch;
  std::string error;
  int code;
  if (!ReadPatch(a.input, patch, error, code)) return Fail(code, error);
  std::string what = CheckPatch(patch);
  if (!what.empty()) return Fail(kExitBadInput, a.input + ": " + what);
  std::printf("%s: the patch is sound: %u words, %u mono and %u stereo constants\n", a.input.c_str(),
              patch.wordCount(), (patch.firstStereoWord - patch.firstMonoWord) / 2,
              (patch.wordCount() - patch.firstStereoWord) / 4);
  return kExitOk;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  Arguments a;
  std::string error;
  if (!ParseArguments(argc, argv, a, error)) return Fail(kExitBadInput, error + " (see --help)");
  if (a.command == "asm") return Assemble(a);
  if (a.command == "disasm") return Disassemble(a);
  return Check(a);
}
