// marrowfen-patch: assembles patch texts into patch files, writes patch files back as text,
// and checks patch files as the engine would.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file_bytes.h"
#include "tools/common/command_line.h"
#include "engine/patch_file.h"
#include "tools/common/output_file.h"
#include "tools/patch/patch_text.h"

namespace {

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
    "on failure nothing is written. -o - is standard output; a device or FIFO is written\n"
    "as it is, and a link's file is replaced. The language: docs/patch-language.md.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad input or usage.\n";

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
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(a.input, bytes, error)) return Fail(kExitFailed, error);
  PatchData patch;
  if (!AssemblePatchText(std::string(bytes.begin(), bytes.end()), a.input, true, patch, error)) {
    return Fail(kExitBadInput, error);
  }
  if (!WriteOutputFile(a.output, SerializePatch(patch), error)) return Fail(kExitFailed, error);
  return kExitOk;
}

bool ReadPatch(const std::string& path, PatchData& patch, std::string& error, int& code) {
  std::vector<uint8_t> bytes;
  code = kExitFailed;
  if (!ReadFileBytes(path, bytes, error)) return false;
  code = kExitBadInput;
  std::string what;
  if (!ParsePatchFile(bytes.data(), bytes.size(), patch, what)) {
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
  if (!WriteOutputFile(a.output, std::vector<uint8_t>(text.begin(), text.end()), error, OutputContent::kText)) {
    return Fail(kExitFailed, error);
  }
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
  SetToolName("marrowfen-patch");
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  Arguments a;
  std::string error;
  if (!ParseArguments(argc, argv, a, error)) return Fail(kExitBadInput, error + " (see --help)");
  if (a.command == "asm") return Assemble(a);
  if (a.command == "disasm") return Disassemble(a);
  return Check(a);
}
