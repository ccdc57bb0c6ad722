// How the disassembler writes a record's name, its attributes and its constants. The graph
// drawer labels nodes with the same words, so a picture and a disassembly name the same things.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/patch/unit_syntax.h"

constexpr const char* kRootName = "root";
std::string ChannelStripName(int channel);  // "strip3"
std::string ChannelListName(int channel);   // "list3"
// Any other record: the unit (for VoiceParameter, its field) with a small first letter, and
// the record's first word: "biquad105", "velocity212".
std::string RecordName(const UnitSyntax& unit, uint32_t code, uint32_t word);
// The name of the code within its unit ("velocity"), or the unit's name for a unit whose
// codes select nothing.
std::string CodeName(const UnitSyntax& unit, uint32_t code);
// The words after a record's inputs: the code's field or alias, every field that differs from
// its default or is always shown (a set flag by its bare name), and the bits no field covers:
// {"mode=highShelf", "voiceCutoff"}.
std::vector<std::string> RecordAttributes(const UnitSyntax& unit, uint32_t code, uint32_t param);
// A 32-bit float as the language writes it: shortest round-trip digits, `nan`, `inf`,
// `float(0x...)` for other NaNs.
std::string FloatText(uint32_t bits);
// "0x" and `digits` upper-case hexadecimal digits at least.
std::string HexText(uint32_t value, int digits);
