// marrowfen-patch graph: the Graphviz text of small patches, the piece's graph against its
// records, and the command's outputs and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/graph.h"
#include "engine/patch_file.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/random_patch.h"
#include "tools/patch/patch_graph.h"
#include "tools/patch/patch_text.h"
#include "tools/patch/unit_syntax.h"

namespace {

// Assembles a patch text under the name test.txt and returns its Graphviz text. An assembly error
// becomes a test failure that carries the assembler's message.
std::string GraphOf(const std::string& text) {
  PatchData patch;
  std::string error;
  EXPECT_TRUE(AssemblePatchText(text, "test.txt", true, patch, error)) << error;
  return PatchGraphDot(patch, "test.txt");
}

// The graph's boxes by name, each with its whole line, and its edges as lines.
struct ParsedGraph {
  std::map<std::string, std::string> boxes;
  // Each edge line is kept from its first non-space character on, so the expected edges in the
  // cases are written without indentation.
  std::vector<std::string> edges;
  // The cluster each box is declared in: the innermost `subgraph` name, "" at the top.
  std::map<std::string, std::string> cluster;
  // For each subgraph name, the name of the subgraph that encloses it, or "" when it opens at the
  // top level.
  std::map<std::string, std::string> parentCluster;
};

// Reads the DOT text one line at a time and keeps a stack of the subgraphs still open. A subgraph
// line is tested first, then an edge, then a box, and last a lone closing brace. So each line
// counts as at most one of these.
ParsedGraph Parse(const std::string& dot) {
  // Only a quoted name followed directly by an HTML label counts as a box. Edge lines and cluster
  // `label="..."` lines never match.
  static const std::regex box(R"re(^\s*"(\w+)" \[label=<)re");
  static const std::regex subgraph(R"re(^\s*subgraph "?(\w+)"? \{)re");
  ParsedGraph g;
  std::vector<std::string> open;
  std::istringstream lines(dot);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, subgraph)) {
      // The parent is recorded before the push, so it is the enclosing subgraph and not the new
      // one.
      g.parentCluster[m[1]] = open.empty() ? "" : open.back();
      open.push_back(m[1]);
    } else if (line.find(" -> ") != std::string::npos) {
      g.edges.push_back(line.substr(line.find_first_not_of(' ')));
    } else if (std::regex_search(line, m, box)) {
      g.boxes[m[1]] = line;
      // A box belongs to the innermost subgraph open when its line is read.
      g.cluster[m[1]] = open.empty() ? "" : open.back();
    } else if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "}" &&
               !open.empty()) {
      // Pops only while a subgraph is open. The closing brace of the outer digraph, met with an
      // empty stack, changes nothing.
      open.pop_back();
    }
  }
  return g;
}

// Exact whole-line membership, so an expected edge must match its label and style attributes too.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Small patches, each with the lines its graph must hold. Nodes are laid out from word 67,
// after the root, the strips and the sixteen empty lists, in the order written, a node before
// those written inside it; the boxes carry the disassembler's names for them.
TEST(PatchGraph, SmallPatches) {
  // One patch text with the edge lines, label pieces and cluster memberships its graph must
  // contain. Any box or edge not listed is not checked, except by the constant and dashed-edge
  // checks in the loop.
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> edges;     // whole edge lines
    std::vector<std::string> labels;    // pieces of box labels, "box: piece"
    std::map<std::string, std::string> clusters;  // box -> the cluster it is drawn in
  };
  // In the cycle case, add67 takes three words (a header and two inputs). Mix's Sum of sixteen
  // strips then starts at 70 and, at seventeen words, puts the OnePole at 87. In the voice case,
  // channel 2's list holds one Instrument, so it is a word longer than an empty list and mix's Sum
  // starts at 68.
  const Case cases[] = {
      {"a cycle: the edge that re-enters the OnePole is dashed, the others are not",
       "root = Multiply(Add(mix, echo), 0.5)\n"
       "mix = Sum(strips)\n"
       "echo = OnePole(Add(Oscillator(0.01, 0, 0, 1) waveform=saw, Multiply(echo, 0.5)), 0.3)\n",
       {R"("add67" -> "root" [label="a"];)", R"("sum70" -> "add67" [label="a"];)",
        R"("onePole87" -> "add67" [label="b"];)", R"("add90" -> "onePole87" [label="signal"];)",
        R"("oscillator93" -> "add90" [label="a"];)", R"("multiply99" -> "add90" [label="b"];)",
        R"("onePole87" -> "multiply99" [label="a", style=dashed, constraint=false];)",
        R"("strip0" -> "sum70";)", R"("list0" -> "strip0" [label="signal"];)"},
       {"root: <B>root</B><BR/>Multiply<FONT POINT-SIZE=\"8\"><BR/>b: 0.5</FONT>",
        "oscillator93: Oscillator waveform=saw<FONT POINT-SIZE=\"8\"><BR/>rate: 0.01<BR/>phase: 0<BR/>shape: 0<BR/>"
        "amplitude: 1</FONT>",
        "onePole87: coefficient: 0.3"},
       {{"root", ""}, {"strip0", "cluster_channel0"}, {"list15", "cluster_channel15"}, {"onePole87", ""}}},
      {"a voice template in its channel, labelled with the channel, the keys and the voices",
       "root = Multiply(mix, 0.5)\n"
       "mix = Sum(strips)\n"
       "voice {\n"
       "  amp = Envelope(0, 1, 0.1, 0.3, 0.5, 0.3, VoiceParameter(1) field=velocity) voiceTrigger voiceGate\n"
       "  tone = Biquad(Oscillator(VoiceParameter(1) field=bentFrequency, 0, 0, 1) waveform=saw, 0.6, 0, 0.75)"
       " mode=highShelf voiceCutoff\n"
       "  out = VoiceOutput(tone, amp, ActivityGate(amp))\n"
       "}\n"
       "channel 2 {\n"
       "  gain 0.8\n"
       "  lead = Instrument(voice: out, pitch: 0, glide: 0, pull: 0) keys=36..59 voices=16\n"
       "}\n",
       {R"("voiceOutput110" -> "instrument116" [label="voice"];)",
        R"("instrument116" -> "list2";)",
        R"("velocity94" -> "envelope85" [label="level"];)",
        R"("envelope85" -> "voiceOutput110" [label="gain"];)",
        R"("bentFrequency108" -> "oscillator102" [label="rate"];)"},
       {"instrument116: Instrument keys=36..59 voices=16", "biquad96: Biquad mode=highShelf voiceCutoff",
        "velocity94: VoiceParameter field=velocity", "strip2: gain: 0.8",
        "envelope85: Envelope voiceTrigger voiceGate"},
       {{"envelope85", "cluster_voice_instrument116"}, {"activityGate114", "cluster_voice_instrument116"},
        {"bentFrequency108", "cluster_voice_instrument116"}, {"instrument116", "cluster_channel2"},
        {"list2", "cluster_channel2"}, {"sum68", ""}}},
      {"a constant used many times: written in every box that takes it, never a box of its own",
       "root = Multiply(Add(mix, Sum(Multiply(a, 0.25), Multiply(b, 0.25), Multiply(c, 0.25))), 0.25)\n"
       "mix = Sum(strips)\n"
       "a = Negate(0.25)\n"
       "b = Add(0.25, a)\n"
       "c = Clip(b, 0.25)\n",
       {R"("negate100" -> "multiply74" [label="a"];)", R"("negate100" -> "add102" [label="b"];)",
        R"("add102" -> "clip105" [label="signal"];)", R"("multiply80" -> "sum70";)"},
       {"root: b: 0.25", "multiply74: b: 0.25", "multiply77: b: 0.25", "multiply80: b: 0.25",
        "negate100: signal: 0.25", "add102: a: 0.25", "clip105: limit: 0.25"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dot = GraphOf(c.text);
    const ParsedGraph g = Parse(dot);
    for (const std::string& edge : c.edges) EXPECT_TRUE(Has(g.edges, edge)) << edge << "\n" << dot;
    for (const std::string& label : c.labels) {
      // Splits at the first colon and skips the colon and the space. For example, "root: b: 0.25"
      // gives box "root" and piece "b: 0.25".
      const std::string box = label.substr(0, label.find(':')), piece = label.substr(label.find(':') + 2);
      // ASSERT ends the whole test, not just this case, because a missing box would make `at`
      // throw on the next line.
      ASSERT_EQ(g.boxes.count(box), 1u) << box << "\n" << dot;
      EXPECT_NE(g.boxes.at(box).find(piece), std::string::npos) << g.boxes.at(box);
    }
    for (const auto& [box, cluster] : c.clusters) {
      ASSERT_EQ(g.cluster.count(box), 1u) << box;
      EXPECT_EQ(g.cluster.at(box), cluster) << box;
    }
    // No box for a constant, and only the cycle's edge is dashed.
    for (const auto& [name, line] : g.boxes) EXPECT_EQ(name.find("constant"), std::string::npos) << line;
    size_t dashed = 0;
    for (const std::string& edge : g.edges) dashed += edge.find("dashed") != std::string::npos ? 1 : 0;
    // The expected count comes from the case description: exactly one dashed edge when it begins
    // with "a cycle", none otherwise.
    EXPECT_EQ(dashed, std::string(c.what).rfind("a cycle", 0) == 0 ? 1u : 0u);
  }
  // Parses case 1, the voice-template case, again to check how its clusters nest and the text of
  // its cluster label.
  const ParsedGraph voice = Parse(GraphOf(cases[1].text));
  EXPECT_EQ(voice.parentCluster.at("cluster_voice_instrument116"), "cluster_channel2");
  EXPECT_NE(GraphOf(cases[1].text).find("label=\"channel 2 voice of instrument116: keys=36..59 voices=16\""),
            std::string::npos);
}

// Every unit of the catalogue has a family, and its box is filled with that family's colour:
// one patch with a node of every unit.
TEST(PatchGraph, EveryFamily) {
  // The distinct family names found across the whole unit table.
  std::set<std::string> families;
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    SCOPED_TRACE(kUnitSyntax[i].name);
    // "unsorted" is what a unit without a family would report, so no unit may have it.
    EXPECT_NE(std::string(FamilyOf(kUnitSyntax[i]).name), "unsorted");
    families.insert(FamilyOf(kUnitSyntax[i]).name);
  }
  EXPECT_EQ(families, (std::set<std::string>{"oscillators", "envelope", "filters", "shapers and dynamics", "noise",
                                             "delays", "reverb", "samples", "arithmetic and routing",
                                             "voice and controller inputs", "channels and instruments"}));

  // One patch that uses every unit at least once. The shared ColoredNoise `x` feeds most inputs,
  // so the patch stays small.
  const std::string dot = GraphOf(
      "root = Multiply(Sum(mix, Add(Subtract(Negate(x), Maximum(x, x)), Crossfade(x, x, x)),\n"
      "                    Clip(StereoWidth(x, 1), 1), MonoSelect(x) lane=right, Trigger(x),\n"
      "                    Oscillator(0.01, 0, 0, 1), UnisonOscillator(0.01, 0, 0, 0, 0, 1),\n"
      "                    Biquad(x, 0.5, 0, 0.75), OnePole(x, 0.5), StateVariableFilter(x, 0.5, 0),\n"
      "                    ThreeBandEqualizer(x, 1, 1, 1), Saturator(x, 1), EqualPowerPan(x, 0.5),\n"
      "                    Compressor(x, EnvelopeFollower(x, 0.1, 0.1), 0.7, -1, 0.01, 0.1)),\n"
      "                Sum(AllpassDelay(x, 10) time=samples, EchoDelay(x, 10, 0.5, 0, 0.5) time=samples,\n"
      "                    Delay(x, 10) time=samples, Reverb(x, 0.5, 0.5, 0.5, 0.5, 1),\n"
      "                    SamplePlayer(TableRender(BankWave() wave=0) entries=64, 0, 0, 1, 0, 1, 0),\n"
      "                    RandomValue(1), ControllerInput(1) controller=7))\n"
      "x = ColoredNoise(0, 1)\n"
      "mix = Sum(strips)\n"
      "voice {\n"
      "  out = VoiceOutput(Envelope(0, 1, 0.1, 0.1, 0.5, 0.1, 1) voiceTrigger voiceGate, 1,\n"
      "                    ActivityGate(VoiceParameter(1) field=gate))\n"
      "}\n"
      "channel 0 {\n"
      "  tone = Instrument(out, 0, 0, 0)\n"
      "}\n");
  const ParsedGraph g = Parse(dot);
  std::set<std::string> unitsDrawn;
  for (const auto& [name, line] : g.boxes) {
    // The unit name follows the bold box name and the nine characters of "</B><BR/>". It ends at
    // the first space or angle bracket. For example, "...</B><BR/>Oscillator waveform=saw" gives
    // "Oscillator".
    const size_t unitAt = line.find("</B><BR/>") + 9;
    const std::string unitName = line.substr(unitAt, line.find_first_of(" <>", unitAt) - unitAt);
    const UnitSyntax* unit = FindUnitSyntax(unitName);
    ASSERT_NE(unit, nullptr) << line;
    unitsDrawn.insert(unitName);
    EXPECT_NE(line.find(std::string("fillcolor=\"") + FamilyOf(*unit).colour + "\""), std::string::npos) << line;
  }
  // Every drawn name was already checked to be a known unit. So equal counts mean each unit of the
  // table has at least one box.
  EXPECT_EQ(unitsDrawn.size(), static_cast<size_t>(kUnitSyntaxCount)) << dot;
  // The legend names every family in its colour.
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    const UnitFamily& f = FamilyOf(kUnitSyntax[i]);
    // The legend is checked once per unit, so a family shared by many units is looked up many
    // times.
    EXPECT_NE(dot.find(std::string("<TD BGCOLOR=\"") + f.colour + "\">" + f.name + "</TD>"), std::string::npos) << f.name;
  }
}

// One box per node record the root reaches, named as the disassembler names it, and one edge
// per input that is a node; the solid edges alone make no cycle. `names` gets the names the
// disassembly declares.
ParsedGraph ExpectGraphOfRecords(const PatchData& patch, std::set<std::string>& names) {
  // `records` holds the node words the root reaches. `nodeInputs` counts the inputs that point at
  // nodes.
  std::set<uint32_t> records;
  size_t nodeInputs = 0;
  // Depth-first walk from the root word. Inputs follow each header in the words after it.
  std::vector<uint32_t> pending = {kRootWord};
  while (!pending.empty()) {
    const uint32_t x = pending.back();
    pending.pop_back();
    // Words at or above firstMonoWord are constants, not records. A record already seen is
    // skipped, which also ends the walk around a cycle.
    if (x >= patch.firstMonoWord || !records.insert(x).second) continue;
    for (int k = 0; k < HeaderInputCount(patch.words[x]); ++k) {
      const uint32_t input = patch.words[x + 1 + static_cast<uint32_t>(k)];
      // Counted before the duplicate check, because each input draws its own edge even when its
      // target box was drawn already.
      nodeInputs += input < patch.firstMonoWord ? 1 : 0;
      pending.push_back(input);
    }
  }
  // The names, from the disassembly: every node it declares, and the strips and lists.
  std::string disassembly, error;
  EXPECT_TRUE(DisassemblePatch(patch, "test.patch", disassembly, error)) << error;
  // Matches a declaration with an optional "@N " placement, a name, " = " and a capitalised unit
  // name.
  static const std::regex declared(R"re(^\s*(@\d+ )?(\w+) = [A-Z])re");
  std::istringstream lines(disassembly);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, declared)) names.insert(m[2]);
  }
  // Adds both "stripN" and "listN" for each of the kChannelCount channels.
  for (int c = 0; c < kChannelCount; ++c) names.insert({"strip" + std::to_string(c), "list" + std::to_string(c)});

  const ParsedGraph g = Parse(PatchGraphDot(patch, "test.patch"));
  // One box per reached record, so unreached records must not be drawn.
  EXPECT_EQ(g.boxes.size(), records.size());
  // One edge per node input, counting a node taken twice by the same record as two edges.
  EXPECT_EQ(g.edges.size(), nodeInputs);
  std::set<std::string> drawn;
  for (const auto& [name, box] : g.boxes) drawn.insert(name);
  // The disassembly also declares the records nothing reaches, which the engine never builds.
  for (const std::string& name : drawn) EXPECT_EQ(names.count(name), 1u) << name;
  std::map<std::string, std::vector<std::string>> solid;
  for (const std::string& edge : g.edges) {
    std::smatch ends;
    EXPECT_TRUE(std::regex_search(edge, ends, std::regex(R"re(^"(\w+)" -> "(\w+)")re"))) << edge;
    // Both ends of every edge must be drawn boxes.
    EXPECT_EQ(drawn.count(ends[1]) + drawn.count(ends[2]), 2u) << edge;
    // Dashed edges are left out, since they are the ones that close cycles.
    if (edge.find("dashed") == std::string::npos) solid[ends[1]].push_back(ends[2]);
  }
  // Kahn's order over the solid edges takes every box only if they make no cycle.
  std::map<std::string, int> feeding;
  for (const auto& [from, tos] : solid) {
    for (const std::string& to : tos) ++feeding[to];
  }
  std::vector<std::string> ready;
  for (const std::string& name : drawn) {
    // Boxes with no solid input start the order. `operator[]` gives an unseen name a count of 0.
    if (feeding[name] == 0) ready.push_back(name);
  }
  size_t ordered = 0;
  // Each box taken lowers the counts of the boxes it feeds. A box joins `ready` when its last
  // solid input has been taken.
  while (!ready.empty()) {
    const std::string name = ready.back();
    ready.pop_back();
    ++ordered;
    for (const std::string& to : solid[name]) {
      if (--feeding[to] == 0) ready.push_back(to);
    }
  }
  // A box never taken lies on a solid cycle or is fed from one.
  EXPECT_EQ(ordered, drawn.size()) << "the solid edges make a cycle";
  return g;
}

TEST(PatchGraph, ThePiece) {
  // The data file's piece, assembled with the same flag as the small cases.
  const std::string text = ReadText(std::string(MARROWFEN_SOURCE_DIR) + "/data/marrowfen.txt");
  PatchData patch;
  std::string error;
  ASSERT_TRUE(AssemblePatchText(text, "marrowfen.txt", true, patch, error)) << error;
  std::set<std::string> names;
  const ParsedGraph g = ExpectGraphOfRecords(patch, names);
  std::set<std::string> drawn;
  for (const auto& [name, box] : g.boxes) drawn.insert(name);
  // Stricter than ExpectGraphOfRecords, which only requires drawn names to be declared: here every
  // declared name must also be drawn.
  EXPECT_EQ(drawn, names);  // the piece leaves no node unused
  // Every Instrument's voice template is drawn inside its channel's cluster.
  size_t voices = 0;
  // Only subgraphs whose names begin "cluster_voice_" are counted, and each must sit directly in a
  // cluster whose name begins "cluster_channel".
  for (const auto& [cluster, parent] : g.parentCluster) {
    if (cluster.rfind("cluster_voice_", 0) != 0) continue;
    ++voices;
    EXPECT_EQ(parent.rfind("cluster_channel", 0), 0u) << cluster;
  }
  size_t instruments = 0;
  // Counts the disassembly's names that begin "instrument", which must equal the number of voice
  // clusters.
  for (const std::string& name : names) instruments += name.rfind("instrument", 0) == 0 ? 1 : 0;
  EXPECT_EQ(voices, instruments);
}

// Random well-formed pieces of every unit, with cycles, shared voices and odd lists.
TEST(PatchGraph, RandomPieces) {
  // Forty fixed seeds, so a failure can be reproduced by the seed shown in its trace.
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("random piece " + std::to_string(seed));
    RandomDraws draws;
    // The multiplier is odd, so distinct seeds give distinct starting states.
    draws.state = seed * 0x9E3779B97F4A7C15u;
    std::set<std::string> names;
    ExpectGraphOfRecords(MakeRandomPiece(draws).patch, names);
    // Stops at the first failing seed, so one fault does not repeat through the later pieces.
    if (HasFailure()) return;
  }
}

// The command: DOT, SVG and PNG files; refusals leave no file and keep an existing one.
TEST(PatchGraph, Command) {
  ScratchFolder scratch("marrowfen-patch-graph");
  const std::string tool = MARROWFEN_PATCH_TOOL;
  const std::string piece = std::string(MARROWFEN_SOURCE_DIR) + "/data/marrowfen.txt";

  // Paths are wrapped in single quotes in the command line passed to RunTool.
  ToolResult toDot = RunTool(tool, "graph '" + piece + "' -o '" + scratch / "piece.dot" + "'", scratch);
  ASSERT_EQ(toDot.status, 0) << toDot.err;
  EXPECT_EQ(toDot.err, "");
  const std::string dot = ReadText(scratch / "piece.dot");
  // The DOT text opens with a comment line naming the input path and the command.
  EXPECT_EQ(dot.rfind("// " + piece + " drawn by marrowfen-patch graph: ", 0), 0u) << dot.substr(0, 200);
  ToolResult toStdout = RunTool(tool, "graph '" + piece + "'", scratch);
  EXPECT_EQ(toStdout.out, dot);

  // A patch file draws as the text it was assembled from.
  ASSERT_EQ(RunTool(tool, "asm '" + piece + "' -o '" + scratch / "piece.patch" + "'", scratch).status, 0);
  ToolResult fromFile = RunTool(tool, "graph '" + scratch / "piece.patch" + "'", scratch);
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // Compared from the first newline on, because only the first line names the input file, and that
  // differs.
  EXPECT_EQ(fromFile.out.substr(fromFile.out.find('\n')), dot.substr(dot.find('\n')));

  // Writing SVG runs Graphviz's dot, so this step needs it installed.
  ASSERT_EQ(RunTool(tool, "graph '" + piece + "' -o '" + scratch / "piece.svg" + "'", scratch).status, 0)
      << "Graphviz's dot is needed (scripts/debian-packages-tests.txt)";
  const std::string svg = ReadText(scratch / "piece.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find(">biquad"), std::string::npos);
  EXPECT_NE(svg.find(">channel 4<"), std::string::npos);
  std::ofstream(scratch / "small.txt") << "root = Multiply(mix, 0.5)\nmix = Sum(strips)\n";
  ASSERT_EQ(RunTool(tool, "graph '" + scratch / "small.txt" + "' -o '" + scratch / "small.png" + "'", scratch).status, 0);
  // The first eight bytes must be the PNG file signature.
  EXPECT_EQ(ReadText(scratch / "small.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  // `environment` is placed before the tool on the /usr/bin/env command line. For example,
  // "PATH=/nonexistent " hides dot from the tool.
  struct Refusal {
    const char* what;
    std::string file, bytes, output, message;
    int status;
    const char* environment;
  };
  // A three-word patch serialized as a file. Only the start of the checker's message, up to "word
  // 0: ", is compared.
  std::vector<uint8_t> badFile = SerializePatch(PatchData{{0x8200, 0, 0}, 3, 3});
  const Refusal refusals[] = {
      {"a text the assembler refuses", "bad.txt", "root = Multiply(mix, 0.5)\nmix = Sum(strip0,\n  nowhere)\n",
       "out.svg", "marrowfen-patch: " + scratch / "bad.txt" + ":3:3: unknown name `nowhere`\n", 2, ""},
      {"a patch file the checker refuses", "bad.patch", std::string(badFile.begin(), badFile.end()), "out.dot",
       "marrowfen-patch: " + scratch / "bad.patch" + ": word 0: ", 2, ""},
      {"no dot on PATH", "good.txt", "root = Multiply(mix, 0.5)\nmix = Sum(strips)\n", "out.svg",
       "marrowfen-patch: cannot draw " + scratch / "out.svg" +
           ": Graphviz's dot is not on PATH (install graphviz), or write the graph as text with -o " +
           scratch / "out.dot" + "\n",
       1, "PATH=/nonexistent "},
      {"a kind of file the command does not write", "good.txt", "root = Multiply(mix, 0.5)\nmix = Sum(strips)\n",
       "out.pdf",
       "marrowfen-patch: graph writes OUT.dot (or .gv), OUT.svg or OUT.png, not " + scratch / "out.pdf" +
           " (see --help)\n",
       2, ""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::ofstream(scratch / r.file, std::ios::binary) << r.bytes;
    const std::string command = "graph '" + scratch / r.file + "' -o '" + scratch / r.output + "'";
    // Runs through /usr/bin/env so that the environment assignment applies to the tool alone.
    ToolResult refused = RunTool("/usr/bin/env", std::string(r.environment) + "'" + tool + "' " + command, scratch);
    EXPECT_EQ(refused.status, r.status);
    // Status 2 marks a refused input or output name, and status 1 a missing dot. The message must
    // begin with the expected text.
    EXPECT_EQ(refused.err.rfind(r.message, 0), 0u) << refused.err;
    // Every refusal is one line on standard error.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(scratch / r.output));
    // With an output already in place, the same refusal must leave it unchanged.
    std::ofstream(scratch / r.output) << "keep me";
    EXPECT_EQ(RunTool("/usr/bin/env", std::string(r.environment) + "'" + tool + "' " + command, scratch).status, r.status);
    EXPECT_EQ(ReadText(scratch / r.output), "keep me");
    // Removed so the next refusal starts without it and the final file list stays as expected.
    std::filesystem::remove(scratch / r.output);
  }
  // Nothing left behind: only the files made here.
  std::set<std::string> files;
  // Any temporary file the tool left in the scratch folder would show up here as an extra name.
  for (const std::string& f : scratch.Files()) files.insert(f);
  EXPECT_EQ(files, (std::set<std::string>{"piece.dot", "piece.patch", "piece.svg", "small.txt", "small.png", "bad.txt",
                                          "bad.patch", "good.txt"}));
}

}  // namespace
