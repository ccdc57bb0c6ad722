/*
 * Builds the words that name and describe a record, from its unit's entry in the syntax table: a
 * name made of the unit or code name and the record's first word, the attribute list decoded from
 * its parameter bits, and the text forms of floats and hexadecimal values. The disassembler and
 * the graph drawer both call these, so both label a record the same way.
 */
#include "tools/patch/record_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kQuietNanBits = 0x7FC00000u;
}

std::string ChannelStripName(int channel) { return "strip" + std::to_string(channel); }
std::string ChannelListName(int channel) { return "list" + std::to_string(channel); }

// Returns the first entry whose code matches and whose name is not empty. Units whose codes carry
// empty names, such as Multiply and its alias, fall back to the unit's own name.
std::string CodeName(const UnitSyntax& unit, uint32_t code) {
  for (int c = 0; c < unit.codeCount; ++c) {
    if (unit.codes[c].code == code && unit.codes[c].name[0] != '\0') return unit.codes[c].name;
  }
  return unit.name;
}

std::string RecordName(const UnitSyntax& unit, uint32_t code, uint32_t word) {
  std::string name = unit.codeField != nullptr ? CodeName(unit, code) : unit.name;
  name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name + std::to_string(word);
}

std::vector<std::string> RecordAttributes(const UnitSyntax& unit, uint32_t code, uint32_t param) {
  std::vector<std::string> words;
  if (unit.codeField != nullptr) {
    words.push_back(std::string(unit.codeField) + "=" + CodeName(unit, code));
  } else if (code != unit.codes[0].code) {
    words.push_back(std::string(kCodeAttribute) + "=" + std::to_string(code));
  }
  for (int k = 0; k < unit.fieldCount; ++k) {
    const FieldSyntax& f = unit.fields[k];
    // Each field is cut out with its mask and shifted down to bit 0 before it is compared with its
    // stored default.
    uint32_t bits = (param & f.Mask()) >> f.shift;
    if (f.flag) {
      if (bits != 0) words.push_back(f.name);
    } else if (bits != f.defaultBits || f.showDefault) {
      words.push_back(std::string(f.name) + "=" + f.decode(f, bits));
    }
  }
  uint32_t raw = param & unit.FreeMask();
  // Bits that no field claims are kept as one raw attribute so the text assembles back to the same
  // words. It uses eight digits for two parameter words and four for one.
  if (raw != 0) words.push_back(std::string(kRawBitsField) + "=" + HexText(raw, unit.paramWords == 2 ? 8 : 4));
  return words;
}

std::string FloatText(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // Only this one quiet-NaN pattern is written as bare `nan`. Every other NaN keeps its exact bits
  // in float(...) form.
  if (std::isnan(f)) return bits == kQuietNanBits ? "nan" : "float(" + HexText(bits, 8) + ")";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char text[32];
  // With no precision given, to_chars writes the shortest digits that read back to the same float.
  auto r = std::to_chars(text, text + sizeof text, f);
  return std::string(text, r.ptr);
}

std::string HexText(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}
