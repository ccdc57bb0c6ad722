/*
 * Builds the text of the units command straight from the kUnitSyntax table. It produces a one-line
 * list of every unit, or a full page for one unit found by name. That page gives the unit's inputs
 * with their ranges, the scales those inputs use, its code and parameter fields, and what it
 * reports to an ActivityGate. The helpers in the anonymous namespace format codes, inputs and
 * field values for both outputs.
 */
#include "tools/patch/unit_help.h"

#include <cstdio>

#include "tools/patch/unit_syntax.h"

namespace {

// Pads with spaces to `width`, e.g. ("ab", 4) gives "ab  ". A string already that long or longer
// still gets one space, so columns never run together.
std::string Padded(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

std::string Codes(const UnitSyntax& u) {
  std::string s;
  for (int c = 0; c < u.codeCount; ++c) s += (c ? ", " : "") + std::to_string(u.codes[c].code);
  return s;
}

std::string InputNames(const UnitSyntax& u) {
  // Checked before the input count, because Sum's entry lists no inputs and would otherwise print
  // "none".
  if (u.variadic) return "any number, unnamed";
  if (u.inputCount == 0) return "none";
  std::string s;
  for (int k = 0; k < u.inputCount; ++k) s += (k ? ", " : "") + std::string(u.inputs[k].name);
  return s;
}

std::string FieldValues(const FieldSyntax& f) {
  if (f.flag) return "a flag: write its name to set it (default: not set)";
  std::string s;
  if (f.names != nullptr) {
    for (const NamedValue* n = f.names; n->name != nullptr; ++n) s += (s.empty() ? "" : ", ") + std::string(n->name);
    s += ", or a number; ";
  } else {
    s += "a number; ";
  }
  // The default goes through the field's own decoder, so a stored count such as copies reads as
  // the user writes it (bits 0 shows as 1).
  return s + "default " + f.decode(f, f.defaultBits);
}

}  // namespace

std::string UnitListText() {
  std::string s = "Units of the patch language (marrowfen-patch units NAME shows one in full):\n";
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    const UnitSyntax& u = kUnitSyntax[i];
    // Columns: the name padded to 21, then "type" and the codes padded to 12, then the inputs.
    s += "  " + Padded(u.name, 21) + Padded("type " + Codes(u), 12) + InputNames(u) + "\n";
  }
  s += "\nMusical values for inputs: ms(120), s(1.5), hz(800), db(-6), semitones(2), beats(0.5), by the input's scale.\n";
  return s;
}

bool UnitHelpText(const std::string& name, std::string& text) {
  const UnitSyntax* found = FindUnitSyntax(name);
  if (found == nullptr) {
    // On an unknown name the message lists every unit name and the caller gets false.
    text = "unknown unit `" + name + "`; the units are";
    for (int i = 0; i < kUnitSyntaxCount; ++i) text += std::string(i ? ", " : " ") + kUnitSyntax[i].name;
    return false;
  }
  const UnitSyntax& u = *found;
  text = std::string(u.name) + " (type code " + Codes(u) + ")\n\nInputs, in order:\n";
  if (u.variadic) text += "  any number, unnamed, added last to first; a node takes at most 16 (`strips` counts 16)\n";
  if (!u.variadic && u.inputCount == 0) text += "  none\n";
  // Marks each scale that any input uses. The Scales section then lists each one once, in scale
  // order rather than input order.
  bool used[kInputScaleCount] = {};
  for (int k = 0; k < u.inputCount; ++k) {
    const InputSyntax& in = u.inputs[k];
    const InputScaleInfo& scale = ScaleInfo(in.scale);
    used[static_cast<int>(in.scale)] = true;
    text += "  " + Padded(in.name, 12) + Padded(scale.name, 15) + in.range;
    if (*scale.forms != '\0') text += std::string("; takes ") + scale.forms;
    text += "\n";
  }
  text += "\nScales:\n";
  bool any = false;
  for (int k = 0; k < kInputScaleCount; ++k) {
    if (!used[k]) continue;
    const InputScaleInfo& scale = ScaleInfo(static_cast<InputScale>(k));
    text += "  " + Padded(scale.name, 15) + scale.meaning + "\n";
    any = true;
  }
  if (!any) text += "  none\n";
  text += "\nFields:\n";
  if (u.codeField != nullptr) {
    text += "  " + Padded(std::string(u.codeField) + "=", 16);
    for (int c = 0; c < u.codeCount; ++c) text += (c ? ", " : "") + std::string(u.codes[c].name);
    text += " (required; each is its own type code)\n";
  } else if (u.codeCount > 1) {
    text += "  " + Padded(std::string(kCodeAttribute) + "=", 16) + "the type code: " + Codes(u) + " (default " +
            std::to_string(u.codes[0].code) + ")\n";
  }
  for (int k = 0; k < u.fieldCount; ++k) {
    const FieldSyntax& f = u.fields[k];
    text += "  " + Padded(std::string(f.name) + (f.flag ? "" : "="), 16) + FieldValues(f) + "\n";
  }
  if (u.paramWords > 0) {
    // Any unit with parameter words can take raw bits, even when its fields cover every bit.
    text += "  " + Padded(std::string(kRawBitsField) + "=", 16) + "parameter bits no field names, such as 0x0400\n";
  }
  // "none" only when none of the code, field or raw-bits lines above were written.
  if (u.fieldCount == 0 && u.paramWords == 0 && u.codeField == nullptr && u.codeCount == 1) text += "  none\n";
  text += "\nActivity (what an ActivityGate on it reads): ";
  text += u.activity != nullptr ? std::string(u.activity) + "\n" : "never reported: an ActivityGate on it gives 0\n";
  return true;
}
