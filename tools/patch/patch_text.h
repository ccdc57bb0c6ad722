// The patch text language: assembling a text into a Patch and writing any Patch back as text.
// docs/patch-language.md describes the language.
#pragma once

#include <string>
#include <vector>

#include "engine/patch_file.h"

// The most words the assembler lays out (and the disassembler reads): far beyond what 16-bit
// input words can reach, small enough to hold in memory.
constexpr uint32_t kMostPatchTextWords = 1u << 20;

// Assembles a patch text. `name` names the text in messages. With `check`, the Patch must also
// pass CheckPatch. False with "NAME:LINE:COLUMN: what is wrong" in `error`.
// What the assembler can say about a text it accepts.
struct AssemblyNotes {
  int bankWaveCount = -1;  // in: the waves of the bank the patch plays, when known
  // out: "NAME:LINE:COLUMN: warning: what" for what assembles but is likely a mistake: key
  // ranges reversed or beyond 127, an Instrument in no channel, a node nothing reaches, a
  // BankWave beyond the bank, an ActivityGate on a unit that never reports, a shared
  // VoiceParameter.
  std::vector<std::string> warnings;
};

bool AssemblePatchText(const std::string& text, const std::string& name, bool check, PatchData& patch,
                       std::string& error, AssemblyNotes* notes = nullptr);

// Writes a Patch as a text that assembles back to exactly the same words: named nodes and
// fields where the words allow, explicit placement, raw words and constant slots where the
// layout departs from what the assembler would choose. Needs sound constant regions and a
// fixed block that can be written as such; false with "word W: what" in `error` otherwise.
// `source` names the Patch in the text's heading comment.
bool DisassemblePatch(const PatchData& patch, const std::string& source, std::string& text, std::string& error);
