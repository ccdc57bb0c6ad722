// `marrowfen-patch units`: the units of the patch language as the assembler's own tables
// hold them, so the help can never disagree with what assembles.
#pragma once

#include <string>

// One line per unit: its name, type codes and inputs.
std::string UnitListText();
// One unit in full: every input with its scale, range and musical forms, every field with
// its values and default, and what it reports to ActivityGate. False when no unit has the
// name, with the message in `text`.
bool UnitHelpText(const std::string& name, std::string& text);
