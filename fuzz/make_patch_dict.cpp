// Writes the patch-text fuzzer's dictionary from the assembler's own table: every unit, input,
// field and value name (with the punctuation that follows it), and the language's keywords.
// Usage: make_patch_dict OUT.dict
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

#include "tools/common/output_file.h"
#include "tools/patch/unit_syntax.h"

namespace {
// Words of the language that no unit table holds.
const char* const kKeywords[] = {"words", "voice", "channel", "const", "firstMonoWord", "gain", "signal",
                                 "list",  "root",  "inf",     "nan",   "float",         "-inf"};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_patch_dict OUT.dict\n", stderr);
    return 2;
  }
  std::set<std::string> entries(std::begin(kKeywords), std::end(kKeywords));
  entries.insert(std::string(kRawBitsField) + "=0x");
  entries.insert(std::string(kCodeAttribute) + "=");
  for (int u = 0; u < kUnitSyntaxCount; ++u) {
    const UnitSyntax& unit = kUnitSyntax[u];
    entries.insert(std::string(unit.name) + "(");
    if (unit.codeField != nullptr) entries.insert(std::string(unit.codeField) + "=");
    for (int c = 0; c < unit.codeCount; ++c) {
      if (unit.codes[c].name != nullptr && unit.codes[c].name[0] != 0) entries.insert(unit.codes[c].name);
    }
    for (int i = 0; i < unit.inputCount; ++i) entries.insert(std::string(unit.inputs[i].name) + ":");
    for (int f = 0; f < unit.fieldCount; ++f) {
      const FieldSyntax& field = unit.fields[f];
      entries.insert(field.flag ? std::string(field.name) : std::string(field.name) + "=");
      for (const NamedValue* v = field.names; v != nullptr && v->name != nullptr; ++v) entries.insert(v->name);
    }
  }
  std::string text;
  for (const std::string& entry : entries) text += "\"" + entry + "\"\n";
  std::string error;
  if (!WriteOutputFile(argv[1], std::vector<uint8_t>(text.begin(), text.end()), error, OutputContent::kText)) {
    std::fprintf(stderr, "make_patch_dict: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
