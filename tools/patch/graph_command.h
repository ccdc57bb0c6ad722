// marrowfen-patch graph: a patch file or a patch text drawn as a graph.
#pragma once

#include <string>

// Checks the patch as `check` and `asm` do, then writes its graph in the Graphviz language to
// `output` (standard output when empty), or has Graphviz's `dot` render it when `output` ends
// in .svg or .png. Returns the exit status; messages go to stderr.
int RunGraphCommand(const std::string& input, const std::string& output);
