// The patch file: "PTCH", u32 firstMonoWord, u32 firstStereoWord, u32 wordCount, then the
// words; all little-endian, exactly 16 + 2 x wordCount bytes. Every Patch is checked in full
// before the engine sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PatchData {
  std::vector<uint16_t> words;
  uint32_t firstMonoWord = 0;
  uint32_t firstStereoWord = 0;
  uint32_t wordCount() const { return static_cast<uint32_t>(words.size()); }
};

constexpr size_t kPatchFileHeaderBytes = 16;

// Splits a patch file into its fields; false with "byte B: what" in `error` if the layout is
// wrong. Does not check the graph.
bool ParsePatchFile(const uint8_t* bytes, size_t size, PatchData& patch, std::string& error);
std::vector<uint8_t> SerializePatch(const PatchData& patch);

// What the checker found wrong: the word to blame and what is wrong there.
struct PatchProblem {
  bool found = false;
  uint32_t word = 0;
  std::string what;
};
// How the checker's messages mention a node: given its first word, a description such as
// "Sum at word 67" (what they say without one).
using PatchNodeNamer = std::function<std::string(uint32_t word)>;

// Everything the engine relies on: regions, fixed block, references, input and parameter
// counts, units of this build, shared/per-voice rules, and the limits the units leave open.
PatchProblem FindPatchProblem(const PatchData& patch, const PatchNodeNamer& nameNode = nullptr);
// The same as one line: "" when the Patch can be run, otherwise "word W: what is wrong".
std::string CheckPatch(const PatchData& patch);

// Reads, parses and checks a file; errors name the file: "PATH: word W: what".
bool LoadPatchFile(const std::string& path, PatchData& patch, std::string& error);
// The same for bytes already in memory (the embedded piece), named `name` in errors.
bool LoadPatchBytes(const uint8_t* bytes, size_t size, const std::string& name, PatchData& patch,
                    std::string& error);
