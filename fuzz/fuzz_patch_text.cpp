// Patch texts: the parser and assembler never fail on any input but with a message, and what
// they accept comes back word for word through the disassembler, whose text is stable. An
// input that is a patch file goes the other way: whatever the disassembler writes assembles
// back to the same words, and every patch the checker accepts can be drawn as a graph.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/patch_file.h"
#include "tools/patch/patch_graph.h"
#include "tools/patch/patch_text.h"

namespace {
void Require(bool condition, const char* what, const std::string& detail) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_patch_text: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// disasm, asm: the same words; disasm again: the same text.
void RoundTrip(const PatchData& patch, const std::string& disassembly) {
  PatchData back;
  std::string error;
  Require(AssemblePatchText(disassembly, "back.txt", false, back, error), "the disassembly does not assemble", error);
  Require(back.words == patch.words && back.firstMonoWord == patch.firstMonoWord &&
              back.firstStereoWord == patch.firstStereoWord,
          "the disassembly assembles to other words", disassembly);
  std::string again;
  Require(DisassemblePatch(back, "fuzz.patch", again, error) && again == disassembly, "the disassembly is not stable",
          disassembly + "\n----\n" + again);
  // Whatever the checker accepts can be drawn.
  if (CheckPatch(patch).empty()) Require(!PatchGraphDot(patch, "fuzz.patch").empty(), "no graph", disassembly);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PatchData patch;
  std::string error;
  if (ParsePatchFile(data, size, patch, error)) {
    std::string disassembly;
    if (DisassemblePatch(patch, "fuzz.patch", disassembly, error)) RoundTrip(patch, disassembly);
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!AssemblePatchText(text, "fuzz.txt", false, patch, error)) {
    Require(error.rfind("fuzz.txt:", 0) == 0, "an error without its place", error);
    return 0;
  }
  // The disassembler refuses only a fixed block the language cannot write, which the
  // assembler never lays out.
  std::string disassembly;
  Require(DisassemblePatch(patch, "fuzz.patch", disassembly, error), "the disassembler refused an assembled patch", error);
  RoundTrip(patch, disassembly);
  return 0;
}
