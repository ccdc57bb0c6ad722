/*
 * Turns a patch into Graphviz DOT text. Graph reads the patch's words and names the fixed records
 * (channel strips, channel lists, root). It then walks depth first from the root and from each
 * channel's strip and list, recording one Box per record reached and one Edge per input that comes
 * from a record. Next it places each Instrument in the channel that lists it and gathers the
 * unshared records each voice reaches, and Text writes it all out. Dot's call order matters
 * because each step reads what the one before filled in. Constants never become nodes; their
 * values are written inside the boxes that take them.
 */
#include "tools/patch/patch_graph.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/graph.h"
#include "tools/patch/record_text.h"
#include "voices/instrument.h"

namespace {

// Indexes into kFamilies, so the order of these names must match the order of that table's
// entries.
enum FamilyIndex {
  kOscillators,
  kEnvelope,
  kFilters,
  kShapers,
  kNoise,
  kDelays,
  kReverb,
  kSamples,
  kArithmetic,
  kVoiceInputs,
  kChannels,
  kUnsorted,
};

// Fills from ColorBrewer's Set3, light enough for black text.
constexpr UnitFamily kFamilies[] = {
    {"oscillators", "#FB8072"}, {"envelope", "#FDB462"}, {"filters", "#80B1D3"},
    {"shapers and dynamics", "#BEBADA"}, {"noise", "#D9D9D9"}, {"delays", "#8DD3C7"},
    {"reverb", "#B3DE69"}, {"samples", "#FCCDE5"}, {"arithmetic and routing", "#FFFFFF"},
    {"voice and controller inputs", "#FFFFB3"}, {"channels and instruments", "#CCEBC5"},
    {"unsorted", "#FF00FF"},  // a unit added to the catalogue but not to the table below
};

struct FamilyOfUnit {
  const char* unit;
  FamilyIndex family;
};
// FamilyOf searches this table by unit name, one entry at a time. A unit missing from it is drawn
// in the magenta "unsorted" fill and is left out of the legend.
constexpr FamilyOfUnit kUnitFamilies[] = {
    {"Oscillator", kOscillators},     {"UnisonOscillator", kOscillators},
    {"Envelope", kEnvelope},
    {"Biquad", kFilters},             {"OnePole", kFilters},
    {"StateVariableFilter", kFilters}, {"ThreeBandEqualizer", kFilters},
    {"Saturator", kShapers},          {"EqualPowerPan", kShapers},
    {"EnvelopeFollower", kShapers},   {"Compressor", kShapers},
    {"ColoredNoise", kNoise},         {"RandomValue", kNoise},
    {"AllpassDelay", kDelays},        {"EchoDelay", kDelays},
    {"Delay", kDelays},
    {"Reverb", kReverb},
    {"TableRender", kSamples},        {"SamplePlayer", kSamples},
    {"BankWave", kSamples},
    {"Multiply", kArithmetic},        {"Sum", kArithmetic},
    {"VoiceOutput", kArithmetic},     {"Add", kArithmetic},
    {"Subtract", kArithmetic},        {"Clip", kArithmetic},
    {"Crossfade", kArithmetic},       {"MonoSelect", kArithmetic},
    {"ActivityGate", kArithmetic},    {"StereoWidth", kArithmetic},
    {"Trigger", kArithmetic},         {"Negate", kArithmetic},
    {"Maximum", kArithmetic},
    {"ControllerInput", kVoiceInputs}, {"VoiceParameter", kVoiceInputs},
    {"ChannelStrip", kChannels},      {"Instrument", kChannels},
};

constexpr const char* kFontName = "DejaVu Sans";
constexpr int kConstantPointSize = 8;
constexpr const char* kVoiceClusterFill = "#F2F5FA";

// Escapes text for Graphviz's HTML-like labels, where the text sits as element content; for
// example "a<b" becomes "a&lt;b".
std::string Html(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '&') {
      s += "&amp;";
    } else if (c == '<') {
      s += "&lt;";
    } else if (c == '>') {
      s += "&gt;";
    } else {
      s += c;
    }
  }
  return s;
}

// Makes a DOT quoted string by escaping quotes and backslashes, so a"b becomes "a\"b". A newline
// becomes a space, which keeps every statement on one line.
std::string Quoted(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c == '\n' ? ' ' : c;
  }
  return s + "\"";
}

constexpr int kNoChannel = -1;

// One per record the walk reaches, keyed in boxes_ by its header word. code, inputCount and shared
// come from that header, and param from the words after the inputs.
struct Box {
  uint32_t word = 0;
  const UnitSyntax* unit = nullptr;  // null only for a code the language has no unit for
  uint32_t code = 0;
  uint32_t inputCount = 0;
  // Add overwrites this from the header. VoiceTemplates takes only records whose flag is false
  // into a voice.
  bool shared = true;
  uint32_t param = 0;
  std::string name;
  int channel = kNoChannel;      // the channel whose cluster holds it
  bool inVoice = false;          // drawn in an Instrument's voice template
  std::vector<int> listedBy;     // an Instrument: the channels whose lists take it
};

// One input of record `to` that is fed by record `from`. closesCycle marks a back edge, found
// while `from` was still open on the walk's stack.
struct Edge {
  uint32_t from, to;
  uint32_t input;
  bool closesCycle;
};

// Holds a reference to the patch's words, so the patch must outlive the Graph.
class Graph {
 public:
  explicit Graph(const PatchData& patch) : w_(patch.words), fm_(patch.firstMonoWord), fs_(patch.firstStereoWord) {}

  // FixedBlock must come first, because it fills the names and listStart_ that Walk and Channels
  // use. Channels must precede Text, because it sets the listedBy values that the voice cluster
  // labels print.
  std::string Dot(const std::string& source) {
    FixedBlock();
    Walk();
    Channels();
    VoiceTemplates();
    return Text(source);
  }

 private:
  // Words at or after firstMonoWord form the constant pool, so an input that points there is a
  // value rather than a record.
  bool IsConstant(uint32_t x) const { return x >= fm_; }
  // A float is stored low half first. Words 0x0000 and 0x3F80 give the bits 0x3F800000.
  uint32_t Bits(uint32_t x) const { return static_cast<uint32_t>(w_[x]) | static_cast<uint32_t>(w_[x + 1]) << 16; }
  // Below firstStereoWord a constant is one float in two words. From firstStereoWord on it is a
  // pair, with its second float at x + 2.
  std::string ConstantText(uint32_t x) const {
    if (x < fs_) return FloatText(Bits(x));
    return "(" + FloatText(Bits(x)) + ", " + FloatText(Bits(x + 2)) + ")";
  }
  // A record's inputs follow its header word, so input k is at record + 1 + k.
  uint32_t Input(uint32_t record, uint32_t k) const { return w_[record + 1 + k]; }

  // The channel lists lie one after another from kFirstChannelListWord, each taking its header
  // plus its inputs. A list at word 40 with 3 inputs puts the next list at 44.
  void FixedBlock() {
    uint32_t list = kFirstChannelListWord;
    for (int c = 0; c < kChannelCount; ++c) {
      fixedName_[ChannelStripWord(c)] = ChannelStripName(c);
      fixedChannel_[ChannelStripWord(c)] = c;
      fixedName_[list] = ChannelListName(c);
      fixedChannel_[list] = c;
      listStart_[c] = list;
      list += 1 + static_cast<uint32_t>(HeaderInputCount(w_[list]));
    }
    fixedName_[kRootWord] = kRootName;
  }

  // Fixed records keep their fixed names. The root has no entry in fixedChannel_, so it gets
  // kNoChannel. A code with no unit is named from its code and word, so type 99 at word 300
  // becomes "type99_300", and its param stays 0.
  Box& Add(uint32_t x) {
    Box& b = boxes_[x];
    uint16_t h = w_[x];
    b.word = x;
    b.code = HeaderType(h);
    b.inputCount = static_cast<uint32_t>(HeaderInputCount(h));
    b.shared = HeaderShared(h);
    b.unit = UnitSyntaxForCode(b.code);
    if (b.unit != nullptr) b.param = ParamValue(*b.unit, &w_[x + 1 + b.inputCount]);
    auto fixed = fixedName_.find(x);
    if (fixed != fixedName_.end()) {
      b.name = fixed->second;
      b.channel = fixedChannel_.count(x) != 0 ? fixedChannel_[x] : kNoChannel;
    } else {
      b.name = b.unit != nullptr ? RecordName(*b.unit, b.code, x) : "type" + std::to_string(b.code) + "_" + std::to_string(x);
    }
    return b;
  }

  // Depth first from the root, each record's inputs in input order, the order in which a
  // pull from the root reaches them: an input that leads back to a record still being walked
  // closes a cycle, and the engine's memo test turns it into a one-sample delay there. The
  // Instrument's voice input is followed too, as the Instrument pulls each voice's root.
  void Walk() {
    // kOpen means the record is on the stack. An input that finds its record kOpen is a back edge.
    enum { kUnseen, kOpen, kDone };
    std::map<uint32_t, int> state;
    struct Frame {
      uint32_t word, next;
    };
    std::vector<Frame> stack;
    // Skips a start already reached, so the later starts add only records that the root's walk did
    // not reach.
    auto start = [&](uint32_t x) {
      if (state[x] != kUnseen) return;
      state[x] = kOpen;
      Add(x);
      stack.push_back({x, 0});
      while (!stack.empty()) {
        Frame& f = stack.back();
        // All inputs are visited, so the record is done and leaves the stack.
        if (f.next == boxes_[f.word].inputCount) {
          state[f.word] = kDone;
          stack.pop_back();
          continue;
        }
        const uint32_t k = f.next++;
        const uint32_t consumer = f.word, input = Input(consumer, k);
        if (IsConstant(input)) continue;
        // Every input from a record is recorded, even when that record was seen before. Only
        // unseen inputs are walked further.
        edges_.push_back({input, consumer, k, state[input] == kOpen});
        if (state[input] != kUnseen) continue;
        state[input] = kOpen;
        Add(input);
        stack.push_back({input, 0});  // may move the stack: f is not used after this
      }
    };
    // The root goes first, so the edges that close cycles through the channel strips and lists are
    // judged from the root's pull order.
    start(kRootWord);
    for (int c = 0; c < kChannelCount; ++c) {
      start(ChannelStripWord(c));
      start(listStart_[c]);
    }
  }

  // An Instrument belongs to the channel whose list takes it, when exactly one list does.
  void Channels() {
    // The outer loop runs over channels, so checking back() collapses an Instrument that one list
    // takes twice into a single entry for that channel.
    for (int c = 0; c < kChannelCount; ++c) {
      for (uint32_t k = 0; k < boxes_[listStart_[c]].inputCount; ++k) {
        auto b = boxes_.find(Input(listStart_[c], k));
        if (b == boxes_.end() || b->second.code != kInstrumentType) continue;
        std::vector<int>& listedBy = b->second.listedBy;
        if (listedBy.empty() || listedBy.back() != c) listedBy.push_back(c);
      }
    }
    for (auto& [word, b] : boxes_) {
      // An Instrument that two or more lists take, or that no list takes, keeps kNoChannel and is
      // drawn outside the channel clusters.
      if (b.code == kInstrumentType && b.listedBy.size() == 1 && fixedName_.count(word) == 0) b.channel = b.listedBy[0];
    }
  }

  // The per-voice records each Instrument's voice reaches; a record two templates share is
  // drawn in the first.
  void VoiceTemplates() {
    for (auto& [word, instrument] : boxes_) {
      // Input 0 is taken as the voice's root.
      if (instrument.code != kInstrumentType || instrument.inputCount == 0) continue;
      std::vector<uint32_t> pending = {Input(word, 0)};
      while (!pending.empty()) {
        uint32_t x = pending.back();
        pending.pop_back();
        auto b = boxes_.find(x);
        // Stops at constants and records the walk never reached, at shared records, and at records
        // already in a voice. Instruments are visited in ascending word order, so a record two
        // templates share goes to the lower-numbered one.
        if (b == boxes_.end() || b->second.shared || b->second.inVoice) continue;
        b->second.inVoice = true;
        voiceMembers_[word].push_back(x);
        for (uint32_t k = 0; k < b->second.inputCount; ++k) pending.push_back(Input(x, k));
      }
    }
  }

  // Empty for a record with no known unit, for a variadic unit, or for an index past the unit's
  // declared inputs. The edge or constant is then written without a name.
  std::string InputName(const Box& b, uint32_t k) const {
    if (b.unit == nullptr || b.unit->variadic || k >= static_cast<uint32_t>(b.unit->inputCount)) return "";
    return b.unit->inputs[k].name;
  }

  // Shows the bold record name, then the unit and its attributes, then each constant input as
  // "name: value" in smaller type.
  std::string Label(const Box& b) const {
    std::string s = "<<B>" + Html(b.name) + "</B><BR/>";
    s += b.unit != nullptr ? b.unit->name : "type " + std::to_string(b.code);
    if (b.unit != nullptr) {
      for (const std::string& attribute : RecordAttributes(*b.unit, b.code, b.param)) s += " " + Html(attribute);
    }
    std::string constants;
    for (uint32_t k = 0; k < b.inputCount; ++k) {
      const uint32_t x = Input(b.word, k);
      if (!IsConstant(x)) continue;
      const std::string name = InputName(b, k);
      constants += "<BR/>" + Html((name.empty() ? "" : name + ": ") + ConstantText(x));
    }
    if (!constants.empty()) s += "<FONT POINT-SIZE=\"" + std::to_string(kConstantPointSize) + "\">" + constants + "</FONT>";
    return s + ">";
  }

  std::string NodeLine(const Box& b, const std::string& indent) const {
    const UnitFamily& family = b.unit != nullptr ? FamilyOf(*b.unit) : kFamilies[kUnsorted];
    return indent + Quoted(b.name) + " [label=" + Label(b) + ", fillcolor=\"" + family.colour + "\"];\n";
  }

  // Empty when the Instrument's voice reached no unshared record. The label lists the channels as
  // "channel 0, 2", or says "unlisted". Members are sorted by word so the output is repeatable,
  // and because they are inVoice, Text does not draw them again.
  std::string VoiceCluster(const Box& instrument, const std::string& indent) const {
    auto members = voiceMembers_.find(instrument.word);
    if (members == voiceMembers_.end()) return "";
    std::string channels;
    for (int c : instrument.listedBy) channels += (channels.empty() ? "channel " : ", ") + std::to_string(c);
    std::string attributes;
    for (const std::string& a : RecordAttributes(*instrument.unit, instrument.code, instrument.param)) {
      attributes += (attributes.empty() ? "" : " ") + a;
    }
    std::string s = indent + "subgraph " + Quoted("cluster_voice_" + instrument.name) + " {\n";
    s += indent + "  label=" + Quoted((channels.empty() ? "unlisted" : channels) + " voice of " + instrument.name + ": " +
                                      attributes) + ";\n";
    s += indent + "  style=\"filled,rounded\"; fillcolor=\"" + kVoiceClusterFill + "\"; color=\"#7A8CA8\";\n";
    std::vector<uint32_t> words = members->second;
    std::sort(words.begin(), words.end());
    for (uint32_t x : words) s += NodeLine(boxes_.at(x), indent + "  ");
    return s + indent + "}\n";
  }

  // Lists every family except unsorted.
  std::string Legend() const {
    std::string s = "  legend [shape=plaintext, style=\"\", label=<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\">";
    s += "<TR><TD><B>unit families</B></TD></TR>";
    for (const UnitFamily& f : kFamilies) {
      if (&f == &kFamilies[kUnsorted]) continue;
      s += std::string("<TR><TD BGCOLOR=\"") + f.colour + "\">" + f.name + "</TD></TR>";
    }
    return s + "</TABLE>>];\n";
  }

  // Newlines in the source are replaced so the heading stays a single // line. A channel's cluster
  // holds any Instrument's voice cluster first, then that channel's nodes. After the channels come
  // the voices of unplaced Instruments, then the remaining nodes, and last the edges in walk
  // order. Cycle edges are dashed and set to constraint=false, so they do not pull ranks
  // backwards.
  std::string Text(const std::string& source) const {
    size_t constantInputs = 0;
    for (const auto& [word, b] : boxes_) {
      for (uint32_t k = 0; k < b.inputCount; ++k) constantInputs += IsConstant(Input(word, k)) ? 1 : 0;
    }
    std::string heading = source;
    std::replace(heading.begin(), heading.end(), '\n', ' ');
    std::string s = "// " + heading + " drawn by marrowfen-patch graph: " + std::to_string(boxes_.size()) +
                    " node records, " + std::to_string(edges_.size()) + " inputs from nodes, " +
                    std::to_string(constantInputs) + " from constants (written in the boxes).\n";
    s += "digraph patch {\n";
    s += std::string("  graph [rankdir=LR, newrank=true, ranksep=0.35, nodesep=0.12, fontname=") + Quoted(kFontName) +
         ", fontsize=12, labeljust=l];\n";
    s += std::string("  node [shape=box, style=\"filled,rounded\", fontname=") + Quoted(kFontName) +
         ", fontsize=10, margin=\"0.06,0.03\"];\n";
    s += std::string("  edge [fontname=") + Quoted(kFontName) +
         ", fontsize=8, arrowsize=0.5, color=\"#666666\", fontcolor=\"#444444\"];\n";
    s += Legend();
    for (int c = 0; c < kChannelCount; ++c) {
      s += "  subgraph cluster_channel" + std::to_string(c) + " {\n";
      s += "    label=\"channel " + std::to_string(c) + "\"; style=rounded; color=\"#999999\";\n";
      for (const auto& [word, b] : boxes_) {
        if (b.channel != c) continue;
        if (b.code == kInstrumentType) s += VoiceCluster(b, "    ");
        s += NodeLine(b, "    ");
      }
      s += "  }\n";
    }
    for (const auto& [word, b] : boxes_) {
      if (b.code == kInstrumentType && b.channel == kNoChannel) s += VoiceCluster(b, "  ");
    }
    for (const auto& [word, b] : boxes_) {
      if (b.channel == kNoChannel && !b.inVoice) s += NodeLine(b, "  ");
    }
    for (const Edge& e : edges_) {
      const Box& to = boxes_.at(e.to);
      s += "  " + Quoted(boxes_.at(e.from).name) + " -> " + Quoted(to.name);
      std::vector<std::string> attributes;
      const std::string name = InputName(to, e.input);
      if (!name.empty()) attributes.push_back("label=" + Quoted(name));
      if (e.closesCycle) attributes.push_back("style=dashed, constraint=false");
      for (size_t i = 0; i < attributes.size(); ++i) s += (i == 0 ? " [" : ", ") + attributes[i];
      s += attributes.empty() ? ";\n" : "];\n";
    }
    return s + "}\n";
  }

  const std::vector<uint16_t>& w_;
  uint32_t fm_, fs_;
  std::map<uint32_t, std::string> fixedName_;
  std::map<uint32_t, int> fixedChannel_;
  // The first word of each channel's list, set by FixedBlock.
  uint32_t listStart_[kChannelCount] = {};
  std::map<uint32_t, Box> boxes_;  // by first word
  std::vector<Edge> edges_;        // in the order of the walk
  // Keyed by Instrument word, in the order each record was found, and sorted when drawn.
  std::map<uint32_t, std::vector<uint32_t>> voiceMembers_;
};

}  // namespace

const UnitFamily& FamilyOf(const UnitSyntax& unit) {
  for (const FamilyOfUnit& f : kUnitFamilies) {
    if (std::string(f.unit) == unit.name) return kFamilies[f.family];
  }
  return kFamilies[kUnsorted];
}

// A fresh Graph is built on each call, so no state carries from one call to the next.
std::string PatchGraphDot(const PatchData& patch, const std::string& source) { return Graph(patch).Dot(source); }
