// marrowfen-patch: assembles patch texts into patch files, writes patch files back as text,
// checks patch files as the engine would, and draws patches as graphs.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "tools/common/command_line.h"
#include "tools/common/file_kind.h"
#include "engine/patch_file.h"
#include "tools/common/output_file.h"
#include "tools/patch/graph_command.h"
#include "tools/common/dls_bank.h"
#include "tools/patch/patch_text.h"
#include "tools/patch/starter_patch.h"
#include "tools/patch/unit_help.h"
#include "units/sample_bank.h"

namespace {

// Printed to standard output with a successful exit when help is asked for. Every parse error
// sends the reader here with " (see --help)".
const char kUsage[] =
    "usage: marrowfen-patch asm IN.txt -o OUT.patch [--bank BANK.dls] [--werror]\n"
    "       marrowfen-patch disasm IN.patch [-o OUT.txt]\n"
    "       marrowfen-patch check IN.patch\n"
    "       marrowfen-patch graph IN [-o OUT.dot|OUT.svg|OUT.png]\n"
    "       marrowfen-patch units [UNIT]\n"
    "       marrowfen-patch new [-o OUT.txt]\n"
    "\n"
    "  asm     assembles a patch text into a patch file; the patch must pass the engine's\n"
    "          checker. Errors name FILE:LINE:COLUMN. Warnings (stderr) name what assembles\n"
    "          but is likely a mistake; --werror refuses the text for them. With --bank,\n"
    "          a BankWave beyond that bank's waves is one of them.\n"
    "  disasm  writes a patch file as patch text (to OUT.txt, or to standard output) that\n"
    "          assembles back to exactly the same words\n"
    "  check   checks a patch file as the engine does before it runs one\n"
    "  graph   draws a patch file or a patch text that passes the checker as a graph: in\n"
    "          Graphviz's language (to OUT.dot, or to standard output), or as a picture made\n"
    "          by Graphviz's dot (from PATH) when OUT ends in .svg or .png\n"
    "  units   lists the units; with UNIT, its inputs (scale, range, musical forms), fields\n"
    "          (values, defaults) and what it reports to ActivityGate\n"
    "  new     writes a commented starter patch (to OUT.txt, or to standard output)\n"
    "  -h, --help  this text\n"
    "\n"
    "Output files are written under a temporary name and renamed into place once complete;\n"
    "on failure nothing is written. -o - is standard output; a device or FIFO is written\n"
    "as it is, and a link's file is replaced. The language: docs/patch-language.md.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad input or usage.\n";

// The first word that is not an option becomes command and the second becomes input. The output
// comes only from -o or --output, and bank and werror are accepted only with asm.
struct Arguments {
  std::string command, input, output, bank;
  bool werror = false;
};

// A single pass over the arguments, in which options consume the next argument, followed by
// per-command rules. A bare "-" is not taken as an option (size > 1), so "-o -" yields output "-"
// and "-" can also be an input. Returns false and sets error at the first problem.
bool ParseArguments(int argc, char** argv, Arguments& a, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        error = arg + " needs a file name";
        return false;
      }
      // A second -o is refused, whereas a repeated --bank simply replaces the earlier one.
      if (!a.output.empty()) {
        error = "-o is given twice";
        return false;
      }
      a.output = argv[++i];
    } else if (arg == "--werror") {
      a.werror = true;
    } else if (arg == "--bank") {
      if (i + 1 >= argc) {
        error = "--bank needs a bank file";
        return false;
      }
      a.bank = argv[++i];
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
  if (a.command != "asm" && a.command != "disasm" && a.command != "check" && a.command != "graph" &&
      a.command != "units" && a.command != "new") {
    error = a.command.empty() ? "no command: give asm, disasm, check, graph, units or new"
                              : "unknown command " + a.command;
    return false;
  }
  // When both flags are given, --werror is the one named.
  if ((a.werror || !a.bank.empty()) && a.command != "asm") {
    error = std::string(a.werror ? "--werror" : "--bank") + " belongs to asm";
    return false;
  }
  // units accepts an optional unit name as input, and new accepts no input. Only one of the two
  // errors can apply, so an empty error means success.
  if (a.command == "units" || a.command == "new") {
    if (a.command == "units" && !a.output.empty()) error = "units prints to standard output; it takes no -o";
    if (a.command == "new" && !a.input.empty()) error = "new takes no input file";
    return error.empty();
  }
  // asm, disasm, check and graph all require an input.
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

// Reads the text, checks its kind, optionally counts the bank's waves, assembles, reports
// warnings, and writes last. Any earlier failure returns before anything is written.
int Assemble(const Arguments& a) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(a.input, bytes, error)) return Fail(kExitFailed, error);
  const std::string advice = WrongKindAdvice(a.input, bytes, FileKind::kPatchText);
  if (!advice.empty()) return Fail(kExitBadInput, advice);
  AssemblyNotes notes;
  if (!a.bank.empty()) {
    std::vector<uint8_t> bank;
    if (!ReadFileBytes(a.bank, bank, error)) return Fail(kExitFailed, error);
    if (bank.size() > kMaxBankFileBytes) bank.resize(kMaxBankFileBytes);  // what the program reads
    // The count is capped at kSampleBankCapacity, so a bank that scans to more tags than the
    // capacity counts as exactly the capacity.
    notes.bankWaveCount = static_cast<int>(std::min<size_t>(ScanBankTags(bank.data(), bank.size()).size(), kSampleBankCapacity));
  }
  PatchData patch;
  if (!AssemblePatchText(std::string(bytes.begin(), bytes.end()), a.input, true, patch, error, &notes)) {
    return Fail(kExitBadInput, error);
  }
  // Warnings are printed even when --werror then refuses the text. The count is made plural as
  // needed: 1 gives "1 warning", 3 gives "3 warnings".
  for (const std::string& warning : notes.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (a.werror && !notes.warnings.empty()) {
    return Fail(kExitBadInput, "refused for " + std::to_string(notes.warnings.size()) + " warning" +
                                   (notes.warnings.size() == 1 ? "" : "s") + " (--werror); nothing written");
  }
  if (!WriteOutputFile(a.output, SerializePatch(patch), error)) return Fail(kExitFailed, error);
  return kExitOk;
}

// code is set before each step, so failing to read gives kExitFailed and failing to parse gives
// kExitBadInput. Advice about a wrong kind of file takes priority over the parser's own message.
bool ReadPatch(const std::string& path, PatchData& patch, std::string& error, int& code) {
  std::vector<uint8_t> bytes;
  code = kExitFailed;
  if (!ReadFileBytes(path, bytes, error)) return false;
  code = kExitBadInput;
  std::string what;
  if (!ParsePatchFile(bytes.data(), bytes.size(), patch, what)) {
    error = WrongKindAdvice(path, bytes, FileKind::kPatchFile);
    if (error.empty()) error = path + ": " + what;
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
  // With no -o, the text goes to standard output and the result of flushing decides the exit
  // status.
  if (a.output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write to standard output");
  }
  if (!WriteOutputFile(a.output, std::vector<uint8_t>(text.begin(), text.end()), error, OutputContent::kText)) {
    return Fail(kExitFailed, error);
  }
  return kExitOk;
}

// Without a unit name it prints the list. When UnitHelpText returns false, whatever text then
// holds becomes the error message.
int Units(const Arguments& a) {
  std::string text = UnitListText();
  if (!a.input.empty() && !UnitHelpText(a.input, text)) return Fail(kExitBadInput, text);
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write to standard output");
}

int New(const Arguments& a) {
  const std::string text = kStarterPatch;
  std::string error;
  if (a.output.empty()) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(kExitFailed, "cannot write to standard output");
  }
  if (!WriteOutputFile(a.output, std::vector<uint8_t>(text.begin(), text.end()), error)) return Fail(kExitFailed, error);
  return kExitOk;
}

// Each mono constant takes 2 words and each stereo constant 4. With firstMonoWord 100,
// firstStereoWord 110 and 118 words, that gives 5 mono and 2 stereo constants.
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
  // Help is checked before any parsing, so it is answered without the other arguments being
  // validated.
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  Arguments a;
  std::string error;
  if (!ParseArguments(argc, argv, a, error)) return Fail(kExitBadInput, error + " (see --help)");
  if (a.command == "asm") return Assemble(a);
  if (a.command == "disasm") return Disassemble(a);
  if (a.command == "graph") return RunGraphCommand(a.input, a.output);
  if (a.command == "units") return Units(a);
  if (a.command == "new") return New(a);
  // ParseArguments admits only six commands, so whatever remains here is check.
  return Check(a);
}
