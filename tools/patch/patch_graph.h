// A Patch drawn as a graph in the Graphviz language: one box per node record, named and
// described as the disassembler writes it, one edge per input from a node, constants written
// small inside the box that takes them, clusters for the channels and the voice templates.
#pragma once

#include <string>

#include "engine/patch_file.h"
#include "tools/patch/unit_syntax.h"

// The families the boxes are coloured by.
struct UnitFamily {
  const char* name;    // "filters"
  const char* colour;  // the boxes' fill, "#RRGGBB"
};
// The family of a unit of the catalogue (every unit has one).
const UnitFamily& FamilyOf(const UnitSyntax& unit);

// The graph of a Patch that CheckPatch accepts; `source` names it in the heading comment.
std::string PatchGraphDot(const PatchData& patch, const std::string& source);
