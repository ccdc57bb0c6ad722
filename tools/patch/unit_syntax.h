// How every unit of the catalogue is written in a patch text: its name, the names of its
// inputs, and the named fields of its parameter words, each with its encoder and decoder side
// by side. The assembler and the disassembler both read this one table, so a field can only
// be written the way it is read back.
#pragma once

#include <cstdint>
#include <string>

#include "tools/patch/input_scale.h"

// A field's value as written after `name=` (or a bare flag name).
struct FieldValue {
  enum Kind { kFlag, kName, kInteger, kRange };
  Kind kind = kFlag;
  std::string name;      // kName
  int64_t low = 0;       // kInteger, kRange
  int64_t high = 0;      // kRange
};

struct FieldSyntax;
// Turns a written value into the field's bits (right-aligned); false with a reason otherwise.
using FieldEncode = bool (*)(const FieldSyntax& field, const FieldValue& value, uint32_t& bits, std::string& error);
// Writes the field's bits as the text after `name=` (flags: "set" or "").
using FieldDecode = std::string (*)(const FieldSyntax& field, uint32_t bits);

struct NamedValue {
  const char* name;
  uint32_t value;
};

struct FieldSyntax {
  const char* name;
  uint8_t shift;          // lowest bit of the field in the parameter value
  uint8_t width;          // bits
  FieldEncode encode;
  FieldDecode decode;
  const NamedValue* names;  // enumerations: the names of the values, ending with a null name
  uint32_t defaultBits;     // what an omitted field stands for
  bool showDefault;         // the disassembler writes the field even when it has its default
  bool flag;                // written as its bare name when set, left out when clear
  uint32_t Mask() const { return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << shift; }
};

// A unit answers to one or more type codes; a unit whose codes select something (the
// VoiceParameter's record field) names them, the others take `code=N` for an alias.
struct CodeName {
  uint8_t code;
  const char* name;
};

// An input: its name, what its value means (and so which musical forms it takes), and the
// values that make sense.
struct InputSyntax {
  const char* name;
  InputScale scale;
  const char* range;
};

struct UnitSyntax {
  const char* name;           // the catalogue's name
  const CodeName* codes;      // the first is the default
  int codeCount;
  const char* codeField;      // "field" for VoiceParameter: the code chosen by name; else null
  bool variadic;              // Sum: any number of inputs, unnamed
  const InputSyntax* inputs;  // in input order
  int inputCount;
  int paramWords;             // words of the parameter value in a record (0, 1 or 2)
  const FieldSyntax* fields;
  int fieldCount;
  const char* activity;       // what it reports to ActivityGate; null: it never reports
  // Bits of the parameter value that no field covers: written as `bits=0x...`.
  uint32_t FreeMask() const;
};

extern const UnitSyntax kUnitSyntax[];
extern const int kUnitSyntaxCount;

const UnitSyntax* FindUnitSyntax(const std::string& name);
// The unit a type code belongs to, or null for codes that name no unit (and Constant).
const UnitSyntax* UnitSyntaxForCode(uint32_t code);

// The parameter value of a record from its words (low word first) and back.
uint32_t ParamValue(const UnitSyntax& unit, const uint16_t* words);

// Name of the special field that gives raw bits beyond the named fields.
constexpr const char* kRawBitsField = "bits";
// Name of the attribute that picks an alias type code.
constexpr const char* kCodeAttribute = "code";
