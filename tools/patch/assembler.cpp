// The assembler: resolves the names of a parsed patch text, encodes every node's fields
// through the unit table, lays out the fixed block, the nodes and the constant pool, and
// writes the words, refusing anything the engine would refuse with the text place to blame.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>

#include "core/graph.h"
#include "core/node.h"
#include "tools/patch/patch_syntax.h"
#include "tools/patch/patch_text.h"
#include "voices/instrument.h"

namespace {

// The bits of 1.0f. Pool adds it as a mono constant for each strip without `gain`, so Write's
// default gain input can resolve to a slot.
constexpr uint32_t kFloatOne = 0x3F800000u;  // a strip's gain when none is given
constexpr uint32_t kMostInputWord = 0xFFFF;
// Expanded by Inputs into the sixteen names strip0 to strip15; Names refuses it as a declared
// name.
constexpr const char* kAllStrips = "strips";  // in a Sum: strip0, strip1, ... strip15

std::string Quote(const std::string& s) { return "`" + s + "`"; }
std::string Hex(uint32_t v) {
  char text[16];
  // Pads to four hex digits, e.g. 1024 prints as 0x0400.
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}
std::string At(TextPlace p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// index is a position in the syntax's nodes or consts, or the channel number for a strip or a
// list.
struct Symbol {
  enum Kind { kNode, kConst, kStrip, kList };
  Kind kind = kNode;
  int index = 0;
};

// A node with its unit resolved and its inputs in input order.
struct NodePlan {
  const UnitSyntax* unit = nullptr;
  // The type code written in the node's header; Fields starts it at the unit's first code.
  uint32_t code = 0;
  std::vector<const ValueSyntax*> inputs;
  std::vector<std::string> inputNames;  // for messages
  // The packed field bits; PutNode splits them into paramWords 16-bit words, low word first.
  uint32_t param = 0;
  uint32_t start = 0;
  // The header word, one word per input, then the parameter words. Example: two inputs and one
  // parameter word take 4 words.
  uint32_t Length() const { return 1 + static_cast<uint32_t>(inputs.size()) + static_cast<uint32_t>(unit->paramWords); }
};

class Assembler {
 public:
  // Keeps a reference to the parsed syntax, which must outlive the Assembler.
  Assembler(const PatchSyntax& s, const std::string& name) : s_(s), name_(name) {}

  bool Run(bool check, PatchData& patch, std::string& error, AssemblyNotes* notes) {
    // The stages must run in this order. Names fills the symbols that Plans and Channels look up.
    // Channels uses plans_ through IsInstrument. Layout needs every plan's Length. Pool needs
    // firstMono_. Write needs the slots and wordCount_. VoiceRule resolves words laid out by the
    // earlier stages. The && stops at the first failing stage.
    bool ok = Names() && Plans() && Channels() && Layout() && Pool() && Write() && VoiceRule();
    if (ok) {
      patch = out_;
      // `patch` is set before checking. If the check fails, the caller still gets the words along
      // with the error.
      if (check) ok = Check(patch);
    }
    if (!ok) error = error_;
    if (ok && notes != nullptr) Warnings(*notes);
    return ok;
  }

 private:
  struct ListEntry {
    const ValueSyntax* value;
    // The Instrument's node index; a raw `@word` keeps its ValueSyntax and is resolved in Write.
    int node;  // the Instrument, or -1 for a raw `@word`
  };

  bool Fail(TextPlace p, const std::string& what) {
    // Only the first failure is kept, so later stages cannot overwrite the message. Fail always
    // returns false, so callers write `return Fail(...)`.
    if (error_.empty()) error_ = name_ + ":" + At(p) + ": " + what;
    return false;
  }

  // ---- names ----
  bool Names() {
    // The strip and list names are entered before any user name, so that declaring one of them
    // gets its own message instead of "already declared".
    for (int c = 0; c < kChannelCount; ++c) {
      symbols_["strip" + std::to_string(c)] = {Symbol::kStrip, c};
      symbols_["list" + std::to_string(c)] = {Symbol::kList, c};
    }
    auto declare = [&](const std::string& name, TextPlace place, Symbol symbol) {
      auto found = symbols_.find(name);
      if (found != symbols_.end()) {
        if (found->second.kind == Symbol::kStrip) {
          return Fail(place, Quote(name) + " is the strip of a channel: set its inputs with `gain` and `signal` in a channel block");
        }
        if (found->second.kind == Symbol::kList) {
          return Fail(place, Quote(name) + " is the instrument list of a channel: declare Instruments in a channel block, or write list(...) there");
        }
        return Fail(place, Quote(name) + " is already declared at " + At(PlaceOf(found->second)));
      }
      if (name == "inf" || name == "nan" || name == "float") return Fail(place, Quote(name) + " is a number, not a name");
      if (name == kAllStrips) return Fail(place, "`strips` stands for the sixteen channel strips; it cannot be declared");
      symbols_[name] = symbol;
      return true;
    };
    // Nodes are declared before constants, so a constant that reuses a node's name is reported at
    // the constant, naming the node's place.
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      const NodeSyntax& n = s_.nodes[i];
      if (!n.name.empty() && !declare(n.name, n.place, {Symbol::kNode, static_cast<int>(i)})) return false;
    }
    for (size_t i = 0; i < s_.consts.size(); ++i) {
      const ConstSyntax& c = s_.consts[i];
      if (!c.name.empty() && !declare(c.name, c.place, {Symbol::kConst, static_cast<int>(i)})) return false;
    }
    // The root must be a node; a constant named root also fails here.
    auto root = symbols_.find("root");
    if (root == symbols_.end() || root->second.kind != Symbol::kNode) {
      return Fail({1, 1}, "the patch has no root: declare `root = ...`, the node whose output is the program's output");
    }
    root_ = root->second.index;
    return true;
  }

  TextPlace PlaceOf(const Symbol& symbol) const {
    switch (symbol.kind) {
      case Symbol::kNode: return s_.nodes[static_cast<size_t>(symbol.index)].place;
      case Symbol::kConst: return s_.consts[static_cast<size_t>(symbol.index)].place;
      // Strips and lists have no place in the text; the start of the text stands in for them.
      default: return {1, 1};
    }
  }

  // ---- units, inputs and fields ----
  bool Plans() {
    plans_.resize(s_.nodes.size());
    // One float per musical value, filled by Musical while nodes are planned and channels read,
    // and used later by Pool and Resolve.
    musicalBits_.assign(static_cast<size_t>(s_.musicalCount), 0);
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      if (!Plan(s_.nodes[i], plans_[i])) return false;
    }
    const NodeSyntax& root = s_.nodes[static_cast<size_t>(root_)];
    const NodePlan& plan = plans_[static_cast<size_t>(root_)];
    // The root is written at kRootWord and must be shared with exactly two inputs and no parameter
    // words, matching the fixed block's shape.
    if (root.perVoice) return Fail(root.place, "the root must be shared: declare it outside voice blocks");
    if (root.placed) return Fail(root.place, "the root's place is fixed at word 0; it takes no `@`");
    if (plan.inputs.size() != 2 || plan.unit->paramWords != 0) {
      return Fail(root.place, "the root must be a unit of two inputs and no parameter words, such as Multiply(mix, gain)");
    }
    return true;
  }

  bool Plan(const NodeSyntax& n, NodePlan& plan) {
    plan.unit = FindUnitSyntax(n.unit);
    if (plan.unit == nullptr) {
      if (n.unit == "Constant") return Fail(n.unitPlace, "constants are written as numbers, not as nodes");
      return Fail(n.unitPlace, "unknown unit " + Quote(n.unit));
    }
    const UnitSyntax& u = *plan.unit;
    if (u.name == std::string("Instrument") && n.perVoice) {
      return Fail(n.place, "an Instrument is shared: declare it outside voice blocks");
    }
    // MusicalInputs runs after Fields because an input's scale may depend on plan.param, such as a
    // tempoSync field.
    return Inputs(n, plan) && Fields(n, plan) && MusicalInputs(plan);
  }

  // ms(120), hz(800) ...: each through the scale of the input it is written at, which may
  // follow the node's fields (`tempoSync`, `time=`, `squaredCutoff`).
  bool MusicalInputs(const NodePlan& plan) {
    for (size_t k = 0; k < plan.inputs.size(); ++k) {
      const ValueSyntax& v = *plan.inputs[k];
      if (v.kind != ValueSyntax::kMusical) continue;
      // Variadic units have no per-input scale table, so musical forms are refused for them.
      if (plan.unit->variadic) {
        return Fail(v.place, std::string(plan.unit->name) + "'s inputs have no scale for " + v.form + "(...); write a plain number");
      }
      if (!Musical(v, plan.unit->inputs[k].scale, plan.param, std::string(plan.unit->name) + "'s " + plan.inputNames[k])) {
        return false;
      }
    }
    return true;
  }
  bool Musical(const ValueSyntax& v, InputScale scale, uint32_t param, const std::string& input) {
    std::string why;
    // The encoded float bits go into musicalBits_ at the value's own index, which Pool and Resolve
    // use later to find its constant.
    if (!EncodeMusical(scale, param, v.form, v.amount, musicalBits_[static_cast<size_t>(v.musical)], why)) {
      return Fail(v.place, input + ": " + why);
    }
    return true;
  }

  bool Inputs(const NodeSyntax& n, NodePlan& plan) {
    const UnitSyntax& u = *plan.unit;
    if (u.variadic) {
      for (const ArgSyntax& a : n.args) {
        if (!a.input.empty()) return Fail(a.inputPlace, std::string(u.name) + "'s inputs have no names; give them in order");
        // `strips` becomes sixteen synthesized names. They are kept in made_, a deque, so the
        // pointers pushed into plan.inputs stay valid as more are added.
        if (a.value.kind == ValueSyntax::kName && a.value.name == kAllStrips) {
          for (int c = 0; c < kChannelCount; ++c) {
            ValueSyntax strip = a.value;
            strip.name = "strip" + std::to_string(c);
            made_.push_back(strip);
            plan.inputs.push_back(&made_.back());
            plan.inputNames.push_back("input " + std::to_string(plan.inputs.size() - 1));
          }
          continue;
        }
        plan.inputs.push_back(&a.value);
        plan.inputNames.push_back("input " + std::to_string(plan.inputs.size() - 1));
      }
      // 127 is the limit of the header's count field. InputCounts applies the engine's 16 later,
      // with its own message.
      if (plan.inputs.size() > 127) return Fail(n.unitPlace, "a node has at most 127 inputs in its header (and the engine takes 16)");
      return true;
    }
    // Fixed-arity inputs start as nullptr so that both duplicates and missing inputs can be
    // detected.
    plan.inputs.assign(static_cast<size_t>(u.inputCount), nullptr);
    for (int k = 0; k < u.inputCount; ++k) plan.inputNames.push_back(Quote(u.inputs[k].name));
    size_t next = 0;
    bool named = false;
    for (const ArgSyntax& a : n.args) {
      size_t slot;
      if (a.input.empty()) {
        // Positional arguments must come before named ones: Multiply(a, b=x) is accepted,
        // Multiply(b=x, a) is not.
        if (named) return Fail(a.value.place, "an input given by position follows one given by name");
        if (next >= plan.inputs.size()) {
          return Fail(a.value.place, std::string(u.name) + " takes " + std::to_string(u.inputCount) + " input" +
                                         (u.inputCount == 1 ? "" : "s") + InputList(u));
        }
        slot = next++;
      } else {
        named = true;
        // inputs.size() serves as "not found" when the name matches no input.
        slot = plan.inputs.size();
        for (int k = 0; k < u.inputCount; ++k) {
          if (a.input == u.inputs[k].name) slot = static_cast<size_t>(k);
        }
        if (slot == plan.inputs.size()) {
          return Fail(a.inputPlace, std::string(u.name) + " has no input " + Quote(a.input) + InputList(u));
        }
        if (plan.inputs[slot] != nullptr) return Fail(a.inputPlace, "input " + Quote(a.input) + " is given twice");
      }
      plan.inputs[slot] = &a.value;
    }
    std::string missing;
    for (int k = 0; k < u.inputCount; ++k) {
      if (plan.inputs[static_cast<size_t>(k)] == nullptr) missing += (missing.empty() ? "" : ", ") + Quote(u.inputs[k].name);
    }
    // The plural follows the list: a comma means two or more inputs are missing.
    if (!missing.empty()) return Fail(n.unitPlace, std::string(u.name) + " needs input" + (missing.find(',') != std::string::npos ? "s " : " ") + missing);
    return true;
  }

  static std::string InputList(const UnitSyntax& u) {
    if (u.inputCount == 0) return " (it takes none)";
    std::string s = ": ";
    for (int k = 0; k < u.inputCount; ++k) s += (k ? ", " : "") + std::string(u.inputs[k].name);
    return s;
  }

  static std::string FieldList(const UnitSyntax& u) {
    std::string s;
    for (int k = 0; k < u.fieldCount; ++k) s += (k ? ", " : "") + std::string(u.fields[k].name);
    if (u.codeField != nullptr) s += (s.empty() ? "" : ", ") + std::string(u.codeField);
    else if (u.codeCount > 1) s += (s.empty() ? "" : ", ") + std::string(kCodeAttribute);
    if (u.paramWords > 0) s += (s.empty() ? "" : ", ") + std::string(kRawBitsField);
    return s.empty() ? std::string(u.name) + " has no fields" : "its fields are " + s;
  }

  bool Fields(const NodeSyntax& n, NodePlan& plan) {
    const UnitSyntax& u = *plan.unit;
    plan.code = u.codes[0].code;
    // `value` gathers the bits of every field given. `given` gathers their masks, so a field
    // written twice, or two fields sharing bits, is refused.
    uint32_t value = 0, given = 0;
    bool codeGiven = false, rawGiven = false;
    for (const FieldTerm& f : n.fields) {
      if (u.codeField != nullptr && f.name == u.codeField) {
        if (codeGiven) return Fail(f.place, Quote(f.name) + " is given twice");
        codeGiven = true;
        bool found = false;
        // Only a name can select a code, so an integer value falls through to the message listing
        // the names.
        for (int c = 0; c < u.codeCount && f.value.kind == FieldValue::kName; ++c) {
          if (f.value.name == u.codes[c].name) {
            plan.code = u.codes[c].code;
            found = true;
          }
        }
        if (!found) {
          std::string names;
          for (int c = 0; c < u.codeCount; ++c) names += (c ? ", " : "") + std::string(u.codes[c].name);
          return Fail(f.place, Quote(f.name) + " names what the " + u.name + " reads: " + names);
        }
        continue;
      }
      // A numeric `code=` is accepted only for a unit with no named code field and more than one
      // code, and only if it equals one of them.
      if (u.codeField == nullptr && u.codeCount > 1 && f.name == kCodeAttribute) {
        if (codeGiven) return Fail(f.place, Quote(f.name) + " is given twice");
        codeGiven = true;
        bool found = false;
        for (int c = 0; c < u.codeCount; ++c) {
          if (f.value.kind == FieldValue::kInteger && f.value.low == u.codes[c].code) found = true;
        }
        std::string codes;
        for (int c = 0; c < u.codeCount; ++c) codes += (c ? " or " : "") + std::to_string(u.codes[c].code);
        if (!found) return Fail(f.place, std::string(u.name) + "'s type code is " + codes);
        plan.code = static_cast<uint32_t>(f.value.low);
        continue;
      }
      if (u.paramWords > 0 && f.name == kRawBitsField) {
        if (rawGiven) return Fail(f.place, Quote(f.name) + " is given twice");
        rawGiven = true;
        if (f.value.kind != FieldValue::kInteger || f.value.low < 0) {
          return Fail(f.place, "`bits` takes a number such as 0x0400: bits beyond the named fields");
        }
        uint32_t bits = static_cast<uint32_t>(f.value.low);
        if (u.paramWords == 1 && bits > 0xFFFF) return Fail(f.place, "`bits` does not fit in the parameter word");
        // The raw bits may only fill bits no named field owns. Named bits must be written by name,
        // so that each field's encoder range-checks them.
        uint32_t overlap = bits & ~u.FreeMask();
        if (overlap != 0) {
          return Fail(f.place, "`bits` " + Hex(bits) + " reaches into named fields (bits " + Hex(overlap) + "); write those by name");
        }
        value |= bits;
        continue;
      }
      const FieldSyntax* field = nullptr;
      for (int k = 0; k < u.fieldCount; ++k) {
        if (f.name == u.fields[k].name) field = &u.fields[k];
      }
      if (field == nullptr) return Fail(f.place, std::string(u.name) + " has no field " + Quote(f.name) + "; " + FieldList(u));
      if ((given & field->Mask()) != 0) return Fail(f.place, Quote(f.name) + " is given twice");
      given |= field->Mask();
      uint32_t bits = 0;
      std::string why;
      // Each field's encoder range-checks the value and yields bits relative to the field, which
      // are then shifted into place.
      if (!field->encode(*field, f.value, bits, why)) return Fail(f.place, why);
      value |= bits << field->shift;
    }
    if (u.codeField != nullptr && !codeGiven) {
      return Fail(n.unitPlace, std::string(u.name) + " needs `" + u.codeField + "=` to say what it reads");
    }
    // Fields not given get their default bits. Raw bits are never masked out against these
    // defaults, since the overlap check already kept them apart.
    for (int k = 0; k < u.fieldCount; ++k) {
      const FieldSyntax& field = u.fields[k];
      if ((given & field.Mask()) == 0) value |= field.defaultBits << field.shift;
    }
    plan.param = value;
    return true;
  }

  // ---- the fixed block: strips and lists ----
  bool Channels() {
    for (int c = 0; c < kChannelCount; ++c) {
      const ChannelSyntax& ch = s_.channels[c];
      const std::string strip = "channel " + std::to_string(c) + "'s ";
      // A strip's gain and signal are encoded with fixed scales and no field bits, since a strip
      // has no parameter word.
      if (ch.hasGain && ch.gain.kind == ValueSyntax::kMusical && !Musical(ch.gain, InputScale::kGain, 0, strip + "`gain`")) return false;
      if (ch.hasSignal && ch.signal.kind == ValueSyntax::kMusical && !Musical(ch.signal, InputScale::kSignal, 0, strip + "`signal`")) return false;
      std::vector<ListEntry>& list = lists_[c];
      // Without a `code=` attribute, a list is written with code 2, one of Sum's two codes.
      listCode_[c] = 2;
      if (ch.hasList) {
        for (const ValueSyntax& v : ch.list) {
          ListEntry e{&v, -1};
          // An explicit list may hold Instrument names or raw `@word` values; a raw word is
          // resolved only when written.
          if (v.kind == ValueSyntax::kName) {
            auto found = symbols_.find(v.name);
            if (found == symbols_.end()) return Fail(v.place, "unknown name " + Quote(v.name));
            if (found->second.kind != Symbol::kNode || !IsInstrument(found->second.index)) {
              return Fail(v.place, "a channel's list holds Instruments only; " + Quote(v.name) + " is not one");
            }
            e.node = found->second.index;
          } else if (v.kind != ValueSyntax::kWord) {
            return Fail(v.place, "a channel's list holds Instruments only, by name");
          }
          list.push_back(e);
        }
        for (const FieldTerm& f : ch.listAttributes) {
          if (f.name != kCodeAttribute || f.value.kind != FieldValue::kInteger || (f.value.low != 2 && f.value.low != 21)) {
            return Fail(f.place, "a list takes one attribute, `code=2` or `code=21` (the two codes of Sum)");
          }
          listCode_[c] = static_cast<uint32_t>(f.value.low);
        }
      }
    }
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      const NodeSyntax& n = s_.nodes[i];
      // n.channel < 0 means the node was declared outside any channel block.
      if (n.channel < 0 || !IsInstrument(static_cast<int>(i))) continue;
      std::vector<ListEntry>& list = lists_[n.channel];
      // Without a list(...), the Instruments declared in the channel block form the list, in
      // declaration order.
      if (!s_.channels[n.channel].hasList) {
        list.push_back({nullptr, static_cast<int>(i)});
        continue;
      }
      bool listed = false;
      for (const ListEntry& e : list) listed = listed || e.node == static_cast<int>(i);
      // With a list(...), an Instrument declared in the block must also appear in the list, or the
      // list would leave it out.
      if (!listed) {
        return Fail(n.place, "Instrument " + Quote(n.name) + " is declared in channel " + std::to_string(n.channel) +
                                 "'s block but is not in its list(...)");
      }
    }
    return true;
  }

  bool IsInstrument(int node) const {
    // A node is an Instrument when its unit's first code is the Instrument type, whatever code its
    // `code=` chose.
    return plans_[static_cast<size_t>(node)].unit->codes[0].code == kInstrumentType;
  }

  // ---- layout ----
  struct ItemShape {
    bool placed;
    uint32_t position, length;
    TextPlace place;
  };
  ItemShape ShapeOf(const PatchSyntax::Item& item) const {
    if (item.words) {
      const WordsSyntax& run = s_.wordRuns[static_cast<size_t>(item.index)];
      return {run.placed, run.position, static_cast<uint32_t>(run.words.size()), run.place};
    }
    const NodeSyntax& n = s_.nodes[static_cast<size_t>(item.index)];
    return {n.placed, n.position, plans_[static_cast<size_t>(item.index)].Length(), n.place};
  }

  // The fixed block, then every item at its `@` or where the furthest item so far ends.
  bool Layout() {
    // The fixed block: the root and strips come before kFirstChannelListWord, and each channel's
    // list takes one header word plus one per entry. Example: a list of three Instruments takes 4
    // words.
    uint32_t cursor = kFirstChannelListWord;
    for (int c = 0; c < kChannelCount; ++c) {
      if (lists_[c].size() > 127) return Fail(s_.channels[c].place, "a channel's list holds at most 127 Instruments (and the engine takes 16)");
      listStart_[c] = cursor;
      cursor += 1 + static_cast<uint32_t>(lists_[c].size());
    }
    const uint32_t fixedEnd = cursor;
    plans_[static_cast<size_t>(root_)].start = kRootWord;
    for (const PatchSyntax::Item& item : s_.items) {
      // The root was already placed at kRootWord.
      if (!item.words && item.index == root_) continue;
      const ItemShape shape = ShapeOf(item);
      const uint32_t start = shape.placed ? shape.position : cursor;
      // Summed in 64 bits, so a large `@` position cannot wrap past the limit.
      if (uint64_t{start} + shape.length > kMostPatchTextWords) {
        return Fail(shape.place, "this would lie beyond word " + std::to_string(kMostPatchTextWords) + ", more than a patch can be");
      }
      (item.words ? wordRunStart_[item.index] : plans_[static_cast<size_t>(item.index)].start) = start;
      // The cursor only moves forward: an item placed before it does not pull later unplaced items
      // back. Overlaps are allowed here; Put refuses them in Write only where the words differ.
      cursor = std::max(cursor, start + shape.length);
    }
    // Without `firstMonoWord`, the constants begin where the furthest item ends.
    firstMono_ = s_.hasFirstMonoWord ? s_.firstMonoWord : cursor;
    if (firstMono_ < fixedEnd) {
      return Fail(s_.firstMonoPlace, "the constants cannot begin inside the fixed block (root, strips and lists end at word " +
                                         std::to_string(fixedEnd) + ")");
    }
    if (firstMono_ > kMostPatchTextWords) return Fail(s_.firstMonoPlace, "`firstMonoWord` lies beyond any patch");
    // Only node starts are tested against the constant region; a node that begins below it but
    // runs into it is left to Put's overlap check.
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      if (plans_[i].start >= firstMono_) {
        return Fail(s_.nodes[i].place, "node " + NodeName(static_cast<int>(i)) + " would begin at word " +
                                           std::to_string(plans_[i].start) + ", inside the constant region (from word " +
                                           std::to_string(firstMono_) + ")");
      }
    }
    return true;
  }

  std::string NodeName(int node) const {
    const NodeSyntax& n = s_.nodes[static_cast<size_t>(node)];
    return n.name.empty() ? "the " + n.unit + " at " + At(n.unitPlace) : Quote(n.name);
  }

  // ---- the constant pool ----
  bool Pool() {
    // The uses are copied so the strips' default 1.0 constants can be added without changing the
    // syntax. Musical uses get their encoded bits in both halves.
    std::vector<ConstUse> uses = s_.constUses;
    for (ConstUse& u : uses) {
      if (u.musical >= 0) u.left = u.right = musicalBits_[static_cast<size_t>(u.musical)];
    }
    for (int c = 0; c < kChannelCount; ++c) {
      if (s_.channels[c].hasGain) continue;
      ConstUse one;
      one.left = one.right = kFloatOne;
      one.place = s_.channels[c].declared ? s_.channels[c].place : TextPlace{1, 1};
      uses.push_back(one);
    }
    constSlot_.assign(s_.consts.size(), 0);
    for (const ConstUse& u : uses) {
      std::vector<Slot>& slots = u.stereo ? stereo_ : mono_;
      // A use with its own slot (a declared constant) always gets a fresh slot, recorded in
      // constSlot_, even if its bits match another constant's. Other uses share the first slot
      // with the same bits.
      if (u.slot) {
        constSlot_[static_cast<size_t>(u.constIndex)] = static_cast<uint32_t>(slots.size());
        slots.push_back({u.left, u.right, u.place});
      } else if (FindSlot(u.stereo, u.left, u.right) >= 0) {
        continue;
      } else {
        slots.push_back({u.left, u.right, u.place});
      }
      auto& first = u.stereo ? firstStereoSlot_ : firstMonoSlot_;
      // emplace does not replace an existing key, so the index kept for given bits is that of
      // their first slot.
      first.emplace(uint64_t{u.left} << 32 | u.right, static_cast<int>(slots.size() - 1));
    }
    // Mono slots take 2 words and stereo slots 4. Example: firstMono_ 100 with three mono and two
    // stereo slots gives firstStereo_ 106 and wordCount_ 114.
    firstStereo_ = firstMono_ + 2 * static_cast<uint32_t>(mono_.size());
    wordCount_ = firstStereo_ + 4 * static_cast<uint32_t>(stereo_.size());
    if (wordCount_ > kMostPatchTextWords) {
      return Fail({1, 1}, "the patch would have " + std::to_string(wordCount_) + " words, more than a patch can be");
    }
    return true;
  }

  struct Slot {
    uint32_t left, right;
    TextPlace place;
  };
  // The first slot of these bits, or -1.
  int FindSlot(bool stereo, uint32_t left, uint32_t right) const {
    const auto& first = stereo ? firstStereoSlot_ : firstMonoSlot_;
    // The key packs left into the high half and right into the low half, so stereo constants with
    // swapped halves stay apart.
    auto found = first.find(uint64_t{left} << 32 | right);
    return found == first.end() ? -1 : found->second;
  }

  // ---- words ----
  // The word an input holds, and the node it names (or -1).
  bool Resolve(const ValueSyntax& v, uint32_t& word, int& node) {
    node = -1;
    switch (v.kind) {
      case ValueSyntax::kWord: word = v.word; break;
      // Every mono and musical value was added by Pool, so FindSlot finds its slot here.
      case ValueSyntax::kMono: word = firstMono_ + 2 * static_cast<uint32_t>(FindSlot(false, v.left, v.right)); break;
      case ValueSyntax::kMusical: {
        const uint32_t bits = musicalBits_[static_cast<size_t>(v.musical)];
        word = firstMono_ + 2 * static_cast<uint32_t>(FindSlot(false, bits, bits));
        break;
      }
      case ValueSyntax::kStereo: word = firstStereo_ + 4 * static_cast<uint32_t>(FindSlot(true, v.left, v.right)); break;
      // A node written in place as a call, named by its node index.
      case ValueSyntax::kCall:
        node = v.node;
        word = plans_[static_cast<size_t>(node)].start;
        break;
      case ValueSyntax::kName: {
        auto found = symbols_.find(v.name);
        if (found == symbols_.end()) return Fail(v.place, "unknown name " + Quote(v.name));
        const Symbol& s = found->second;
        switch (s.kind) {
          case Symbol::kNode:
            node = s.index;
            word = plans_[static_cast<size_t>(node)].start;
            break;
          case Symbol::kConst: {
            const ConstSyntax& c = s_.consts[static_cast<size_t>(s.index)];
            // A declared constant resolves to its own slot from constSlot_, not to a shared one.
            word = (c.stereo ? firstStereo_ + 4 * constSlot_[static_cast<size_t>(s.index)]
                             : firstMono_ + 2 * constSlot_[static_cast<size_t>(s.index)]);
            break;
          }
          case Symbol::kStrip: word = ChannelStripWord(s.index); break;
          case Symbol::kList: word = listStart_[s.index]; break;
        }
        break;
      }
    }
    // Input words are 16 bits, so a reference beyond 0xFFFF cannot be encoded.
    if (word > kMostInputWord) {
      return Fail(v.place, "this refers to word " + std::to_string(word) + ", beyond what a 16-bit input word can name");
    }
    return true;
  }

  bool Put(uint32_t word, uint32_t value, TextPlace place, const std::string& what) {
    if (word >= wordCount_) {
      return Fail(place, what + " runs past the end of the patch (word " + std::to_string(word) + " of " +
                             std::to_string(wordCount_) + ")");
    }
    // A word written twice with the same value is accepted, so overlapping records may share words
    // where they agree. A different value fails and names the word's first writer.
    if (image_[word] >= 0 && static_cast<uint32_t>(image_[word]) != value) {
      return Fail(place, what + " puts " + Hex(value) + " at word " + std::to_string(word) + ", which " +
                             owners_[static_cast<size_t>(owner_[word])].second + " at " +
                             At(owners_[static_cast<size_t>(owner_[word])].first) + " already made " +
                             Hex(static_cast<uint32_t>(image_[word])));
    }
    if (image_[word] < 0) {
      // The owner is the latest Own entry, so Own must be called before each record's Puts.
      image_[word] = static_cast<int32_t>(value);
      owner_[word] = static_cast<int32_t>(owners_.size() - 1);
    }
    return true;
  }
  void Own(TextPlace place, const std::string& what) { owners_.push_back({place, what}); }

  bool PutNode(uint32_t start, uint32_t code, bool shared, const std::vector<const ValueSyntax*>& inputs,
               const std::vector<ListEntry>* listInputs, const NodePlan* plan, TextPlace place, const std::string& what) {
    Own(place, what);
    uint32_t n = static_cast<uint32_t>(listInputs != nullptr ? listInputs->size() : inputs.size());
    // The shared bit, the input count from bit 8 up, and the type code in the low bits. Example: a
    // shared node of three inputs with code 2 gets the shared bit | 0x0302.
    uint32_t header = (shared ? kHeaderSharedBit : 0) | n << 8 | code;
    if (!Put(start, header, place, what)) return false;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t word;
      int node;
      if (listInputs != nullptr) {
        const ListEntry& e = (*listInputs)[k];
        // A listed Instrument resolves to its node's start; a raw entry goes through Resolve.
        if (e.node >= 0) {
          word = plans_[static_cast<size_t>(e.node)].start;
        } else if (!Resolve(*e.value, word, node)) {
          return false;
        }
      } else if (!Resolve(*inputs[k], word, node)) {
        return false;
      }
      if (!Put(start + 1 + k, word, place, what)) return false;
    }
    if (plan != nullptr) {
      for (int k = 0; k < plan->unit->paramWords; ++k) {
        // Example: param 0x00012345 over two parameter words writes 0x2345, then 0x0001.
        if (!Put(start + 1 + n + static_cast<uint32_t>(k), plan->param >> (16 * k) & 0xFFFF, place, what)) return false;
      }
    }
    return true;
  }

  bool Write() {
    // -1 marks a word not yet written; such words become 0 in the output.
    image_.assign(wordCount_, -1);
    owner_.assign(wordCount_, -1);
    out_.firstMonoWord = firstMono_;
    out_.firstStereoWord = firstStereo_;
    // Constants first: their words are fixed by their values, and a record that overlaps
    // them is then told which constant it disagrees with.
    for (size_t k = 0; k < mono_.size(); ++k) {
      Own(mono_[k].place, "the constant");
      uint32_t w = firstMono_ + 2 * static_cast<uint32_t>(k);
      Put(w, mono_[k].left & 0xFFFF, mono_[k].place, "the constant");
      Put(w + 1, mono_[k].left >> 16, mono_[k].place, "the constant");
    }
    for (size_t k = 0; k < stereo_.size(); ++k) {
      Own(stereo_[k].place, "the constant");
      uint32_t w = firstStereo_ + 4 * static_cast<uint32_t>(k);
      Put(w, stereo_[k].left & 0xFFFF, stereo_[k].place, "the constant");
      Put(w + 1, stereo_[k].left >> 16, stereo_[k].place, "the constant");
      Put(w + 2, stereo_[k].right & 0xFFFF, stereo_[k].place, "the constant");
      Put(w + 3, stereo_[k].right >> 16, stereo_[k].place, "the constant");
    }
    for (const PatchSyntax::Item& item : s_.items) {
      if (item.words) {
        const WordsSyntax& run = s_.wordRuns[static_cast<size_t>(item.index)];
        Own(run.place, "the run of words");
        for (size_t k = 0; k < run.words.size(); ++k) {
          if (!Put(wordRunStart_[item.index] + static_cast<uint32_t>(k), run.words[k], run.place, "the run of words")) return false;
        }
        continue;
      }
      const NodeSyntax& n = s_.nodes[static_cast<size_t>(item.index)];
      const NodePlan& plan = plans_[static_cast<size_t>(item.index)];
      if (!PutNode(plan.start, plan.code, !n.perVoice, plan.inputs, nullptr, &plan, n.place, "node " + NodeName(item.index))) {
        return false;
      }
    }
    // The fixed block, after the nodes: a node placed over it is the likelier mistake, and
    // its place in the text is then named.
    for (int c = 0; c < kChannelCount; ++c) {
      const ChannelSyntax& ch = s_.channels[c];
      // A strip's defaults are its channel's list as the signal and the mono 1.0 constant as the
      // gain. Pool added that constant for exactly these strips.
      ValueSyntax signal, gain;
      signal.kind = ValueSyntax::kName;
      signal.name = "list" + std::to_string(c);
      gain.kind = ValueSyntax::kMono;
      gain.left = gain.right = kFloatOne;
      std::vector<const ValueSyntax*> inputs = {ch.hasSignal ? &ch.signal : &signal, ch.hasGain ? &ch.gain : &gain};
      TextPlace place = ch.declared ? ch.place : TextPlace{1, 1};
      // A strip is written with code 1 and is always shared.
      if (!PutNode(ChannelStripWord(c), 1, true, inputs, nullptr, nullptr, place,
                   "channel " + std::to_string(c) + "'s strip")) {
        return false;
      }
    }
    for (int c = 0; c < kChannelCount; ++c) {
      TextPlace place = s_.channels[c].hasList ? s_.channels[c].listPlace : s_.channels[c].declared ? s_.channels[c].place : TextPlace{1, 1};
      if (!PutNode(listStart_[c], listCode_[c], true, {}, &lists_[c], nullptr, place, "channel " + std::to_string(c) + "'s list")) {
        return false;
      }
    }
    out_.words.resize(wordCount_);
    // Words no record wrote, such as gaps between placed items, become 0.
    for (uint32_t w = 0; w < wordCount_; ++w) out_.words[w] = static_cast<uint16_t>(image_[w] < 0 ? 0 : image_[w]);
    return true;
  }

  // ---- shared and per-voice ----
  // A shared node is built once, at start-up or on first use, and never for a voice: it can
  // take no input from inside a voice template, except the Instrument's voice input, which
  // names the template.
  bool VoiceRule() {
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      const NodeSyntax& n = s_.nodes[i];
      const NodePlan& plan = plans_[i];
      const bool instrument = IsInstrument(static_cast<int>(i));
      for (size_t k = 0; k < plan.inputs.size(); ++k) {
        const ValueSyntax& v = *plan.inputs[k];
        uint32_t word;
        int node;
        // Resolve also reports any unknown name that Write did not reach.
        if (!Resolve(v, word, node)) return false;
        const bool perVoiceInput = node >= 0 && s_.nodes[static_cast<size_t>(node)].perVoice;
        // An Instrument's first input is its voice: it must be a raw word or a per-voice node. A
        // shared node there is refused, as is a constant.
        if (instrument && k == 0) {
          if (v.kind != ValueSyntax::kWord && !perVoiceInput) {
            return Fail(v.place, "an Instrument's `voice` input names the root of its voice template, a node declared in a voice block");
          }
          continue;
        }
        // Only shared nodes are limited: a per-voice node may take shared inputs.
        if (!n.perVoice && perVoiceInput) {
          return Fail(v.place, "shared node " + NodeName(static_cast<int>(i)) + " cannot take per-voice node " + NodeName(node) +
                                   " as its " + plan.inputNames[k] +
                                   " input: only an Instrument's voice input reaches into a voice block");
        }
      }
    }
    for (int c = 0; c < kChannelCount; ++c) {
      const ChannelSyntax& ch = s_.channels[c];
      for (const ValueSyntax* v : {ch.hasSignal ? &ch.signal : nullptr, ch.hasGain ? &ch.gain : nullptr}) {
        if (v == nullptr) continue;
        uint32_t word;
        int node;
        if (!Resolve(*v, word, node)) return false;
        if (node >= 0 && s_.nodes[static_cast<size_t>(node)].perVoice) {
          return Fail(v->place, "channel " + std::to_string(c) + "'s strip is shared and cannot take per-voice node " + NodeName(node));
        }
      }
    }
    return true;
  }

  // ---- warnings: what assembles but is likely a mistake ----
  void Warnings(AssemblyNotes& notes) {
    auto warn = [&](TextPlace p, const std::string& what) { notes.warnings.push_back(name_ + ":" + At(p) + ": warning: " + what); };
    // Marks every Instrument named in some channel's list, whether declared in the block or listed
    // by name.
    std::vector<uint8_t> listed(s_.nodes.size(), 0);
    for (int c = 0; c < kChannelCount; ++c) {
      for (const ListEntry& e : lists_[c]) {
        if (e.node >= 0) listed[static_cast<size_t>(e.node)] = 1;
      }
    }
    const std::vector<uint8_t> reached = ReachedFromOutputs();
    // A node used only by unreached nodes gets no warning of its own, so only the top of an
    // unreached chain is reported. A node's reference to itself does not count.
    std::vector<uint8_t> referredByUnreached(s_.nodes.size(), 0);
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      if (reached[i]) continue;
      for (const ValueSyntax* v : plans_[i].inputs) {
        const int n = NodeOf(*v);
        if (n >= 0 && n != static_cast<int>(i)) referredByUnreached[static_cast<size_t>(n)] = 1;
      }
    }
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      const NodeSyntax& n = s_.nodes[i];
      const NodePlan& plan = plans_[i];
      const std::string unit = plan.unit->name;
      if (IsInstrument(static_cast<int>(i))) {
        // The key range is packed as low key in bits 0 to 7 and high key in bits 8 to 15. The
        // warning points at the `keys` field when it is written.
        const uint32_t low = plan.param & 0xFF, high = plan.param >> 8 & 0xFF;
        TextPlace place = n.place;
        for (const FieldTerm& f : n.fields) {
          if (f.name == "keys") place = f.place;
        }
        if (low > high) {
          warn(place, "the key range " + std::to_string(low) + ".." + std::to_string(high) + " is reversed, so no key plays " +
                          NodeMention(static_cast<int>(i)) + "; write " + std::to_string(high) + ".." + std::to_string(low));
        } else if (high > 127) {
          warn(place, "keys above 127 never arrive (a song's keys are 0 to 127)");
        }
        if (!listed[i]) {
          warn(n.place, NodeMention(static_cast<int>(i)) + " is in no channel, so nothing plays it: declare it in a channel block or name it in a channel's list(...)");
        }
      } else if (!reached[i] && !referredByUnreached[i]) {
        warn(n.place, NodeMention(static_cast<int>(i)) + " is not reached from the root, the strips or an Instrument: nothing hears it");
      }
      // bankWaveCount below 0 means the bank is not known, and no wave index is warned about.
      if (unit == "BankWave" && notes.bankWaveCount >= 0 && plan.param >= static_cast<uint32_t>(notes.bankWaveCount)) {
        warn(n.place, NodeMention(static_cast<int>(i)) + " plays wave " + std::to_string(plan.param) + ", beyond the bank's " +
                          std::to_string(notes.bankWaveCount) + (notes.bankWaveCount == 1 ? " wave" : " waves") + ": it plays silence");
      }
      if (unit == "ActivityGate") {
        const ValueSyntax& v = *plan.inputs[0];
        const int source = NodeOf(v);
        // A raw `@word` may name any record: nothing to say about it.
        if (v.kind != ValueSyntax::kWord && (source < 0 || plans_[static_cast<size_t>(source)].unit->activity == nullptr)) {
          const std::string what = source < 0 ? "this input" : NodeMention(source);
          warn(v.place, "an ActivityGate reads " + what + ", which never reports activity, so it gives 0; "
                        "watch an Envelope, VoiceOutput, Oscillator, UnisonOscillator, Instrument, Reverb or TableRender");
        }
      }
      if (unit == "VoiceParameter" && !n.perVoice) {
        warn(n.place, NodeMention(static_cast<int>(i)) + " is shared, so it reads whichever voice ran last: declare it in a voice block");
      }
    }
  }

  // The node an input names, or -1.
  int NodeOf(const ValueSyntax& v) const {
    // Constants, strips, lists and raw words give -1: only nodes are followed.
    if (v.kind == ValueSyntax::kCall) return v.node;
    if (v.kind != ValueSyntax::kName) return -1;
    auto found = symbols_.find(v.name);
    return found != symbols_.end() && found->second.kind == Symbol::kNode ? found->second.index : -1;
  }

  // Nodes that the output depends on: reached from the root, the strips and the lists, through
  // every input, voice templates included.
  std::vector<uint8_t> ReachedFromOutputs() const {
    // Unlike Reachable, this follows every input, per-voice nodes included, and starts from the
    // strips' inputs and the lists as well as the root.
    std::vector<uint8_t> reached(s_.nodes.size(), 0);
    std::vector<int> pending = {root_};
    for (int c = 0; c < kChannelCount; ++c) {
      const ChannelSyntax& ch = s_.channels[c];
      for (const ValueSyntax* v : {ch.hasSignal ? &ch.signal : nullptr, ch.hasGain ? &ch.gain : nullptr}) {
        if (v != nullptr && NodeOf(*v) >= 0) pending.push_back(NodeOf(*v));
      }
      for (const ListEntry& e : lists_[c]) {
        if (e.node >= 0) pending.push_back(e.node);
      }
    }
    while (!pending.empty()) {
      const int n = pending.back();
      pending.pop_back();
      // A node can be pushed several times; only its first visit expands its inputs.
      if (reached[static_cast<size_t>(n)]) continue;
      reached[static_cast<size_t>(n)] = 1;
      for (const ValueSyntax* v : plans_[static_cast<size_t>(n)].inputs) {
        if (NodeOf(*v) >= 0) pending.push_back(NodeOf(*v));
      }
    }
    return reached;
  }

  // ---- what the engine refuses ----
  // What the engine's checker would refuse in a sound text, said in the text's own terms
  // first; then the checker itself, its nodes named as the text names them.
  bool Check(const PatchData& patch) {
    // The text-level checks run first, so their messages speak of the text's names before the
    // engine's checker runs.
    if (!InputCounts() || !Reachable()) return false;
    std::map<uint32_t, int> nodeAt;
    // emplace keeps the first node at a start word, if two share one.
    for (size_t i = 0; i < plans_.size(); ++i) nodeAt.emplace(plans_[i].start, static_cast<int>(i));
    auto name = [&](uint32_t word) -> std::string {
      // Strips and lists are named before nodes, then node starts, then whichever record first
      // wrote the word.
      for (int c = 0; c < kChannelCount; ++c) {
        if (word == ChannelStripWord(c)) return "channel " + std::to_string(c) + "'s strip";
        if (word == listStart_[c]) return "channel " + std::to_string(c) + "'s list";
      }
      auto node = nodeAt.find(word);
      if (node != nodeAt.end()) return NodeMention(node->second);
      const int owner = word < owner_.size() ? owner_[word] : -1;
      return owner < 0 ? "word " + std::to_string(word)
                       : "the record at word " + std::to_string(word) + " (" + owners_[static_cast<size_t>(owner)].second +
                             " at line " + std::to_string(owners_[static_cast<size_t>(owner)].first.line) + ")";
    };
    const PatchProblem problem = FindPatchProblem(patch, name);
    if (!problem.found) return true;
    // A problem whose word has no owner is reported at the root's place.
    TextPlace place = s_.nodes[static_cast<size_t>(root_)].place;
    if (problem.word < owner_.size() && owner_[problem.word] >= 0) {
      place = owners_[static_cast<size_t>(owner_[problem.word])].first;
    }
    return Fail(place, problem.what);
  }

  // "Sum `mix` (line 2)", or "the Negate written at 3:14" for a node written in place.
  std::string NodeMention(int node) const {
    const NodeSyntax& n = s_.nodes[static_cast<size_t>(node)];
    if (n.name.empty()) return "the " + n.unit + " written at " + At(n.unitPlace);
    return n.unit + " " + Quote(n.name) + " (line " + std::to_string(n.place.line) + ")";
  }

  // A node takes at most 16 inputs, a channel at most 16 Instruments.
  bool InputCounts() {
    for (size_t i = 0; i < s_.nodes.size(); ++i) {
      const size_t count = plans_[i].inputs.size();
      // kMaxInputs is the engine's limit; the message mentions `strips` when it already supplies
      // sixteen of the inputs.
      if (count <= static_cast<size_t>(kMaxInputs)) continue;
      bool strips = false;
      for (const ArgSyntax& a : s_.nodes[i].args) strips = strips || (a.value.kind == ValueSyntax::kName && a.value.name == kAllStrips);
      return Fail(s_.nodes[i].unitPlace, NodeMention(static_cast<int>(i)) + " has " + std::to_string(count) +
                                             " inputs; a node takes at most 16" +
                                             (strips ? " (`strips` already counts 16 of them: mix the others in another Sum)" : ""));
    }
    for (int c = 0; c < kChannelCount; ++c) {
      if (lists_[c].size() <= static_cast<size_t>(kMaxInputs)) continue;
      const ChannelSyntax& ch = s_.channels[c];
      return Fail(ch.hasList ? ch.listPlace : ch.place, "channel " + std::to_string(c) + " has " +
                                                            std::to_string(lists_[c].size()) + " Instruments; a channel takes at most 16");
    }
    return true;
  }

  // Every strip and list must be reached from the root through shared nodes, since only
  // those exist from the start.
  bool Reachable() {
    std::vector<uint8_t> node(s_.nodes.size(), 0);
    bool strip[kChannelCount] = {}, list[kChannelCount] = {};
    std::vector<const ValueSyntax*> pending;
    auto visit = [&](int n) {
      // Only shared nodes are visited, since per-voice ones do not exist from the start. This
      // skips each Instrument's voice template.
      if (node[static_cast<size_t>(n)] || s_.nodes[static_cast<size_t>(n)].perVoice) return;
      node[static_cast<size_t>(n)] = 1;
      for (const ValueSyntax* v : plans_[static_cast<size_t>(n)].inputs) pending.push_back(v);
    };
    visit(root_);
    while (!pending.empty()) {
      const ValueSyntax* v = pending.back();
      pending.pop_back();
      int n = -1;
      if (v->kind == ValueSyntax::kCall) n = v->node;
      if (v->kind == ValueSyntax::kName) {
        auto found = symbols_.find(v->name);
        if (found == symbols_.end()) continue;
        const Symbol& sym = found->second;
        if (sym.kind == Symbol::kNode) n = sym.index;
        // Naming a list directly makes it reached.
        if (sym.kind == Symbol::kList) list[sym.index] = true;
        // A strip is expanded once. Its signal and gain are followed; a strip without a signal
        // reads its own list, which is then reached.
        if (sym.kind == Symbol::kStrip && !strip[sym.index]) {
          strip[sym.index] = true;
          const ChannelSyntax& ch = s_.channels[sym.index];
          if (ch.hasSignal) pending.push_back(&ch.signal);
          else list[sym.index] = true;
          if (ch.hasGain) pending.push_back(&ch.gain);
        }
      }
      if (n >= 0) visit(n);
    }
    const TextPlace rootPlace = s_.nodes[static_cast<size_t>(root_)].place;
    // Fails at the first unreached strip, and only then checks the lists.
    for (int c = 0; c < kChannelCount; ++c) {
      if (strip[c]) continue;
      return Fail(rootPlace, "channel " + std::to_string(c) + "'s strip (`strip" + std::to_string(c) +
                                 "`) is not reached from the root through shared nodes: mix it in under the root; Sum(strips) takes all sixteen");
    }
    for (int c = 0; c < kChannelCount; ++c) {
      if (list[c]) continue;
      const std::string l = "list" + std::to_string(c);
      return Fail(s_.channels[c].signalPlace,
                  "channel " + std::to_string(c) + "'s list (`" + l + "`, its Instruments) is not reached from the root: its `signal` does not take " +
                      Quote(l) + "; write `signal " + l + "`, or give " + Quote(l) + " to the effect its signal is");
    }
    return true;
  }

  const PatchSyntax& s_;
  std::string name_;
  std::string error_;
  std::map<std::string, Symbol> symbols_;
  int root_ = -1;
  std::vector<NodePlan> plans_;
  // Indexed by ValueSyntax::musical and ConstUse::musical.
  std::vector<uint32_t> musicalBits_;  // the float of every musical value, by its index
  std::deque<ValueSyntax> made_;  // inputs the text implies: `strips` stands for sixteen
  // A channel's list entries in write order, from Channels.
  std::vector<ListEntry> lists_[kChannelCount];
  uint32_t listCode_[kChannelCount] = {};
  uint32_t listStart_[kChannelCount] = {};
  // Keyed by the index of the word run in the syntax.
  std::map<int, uint32_t> wordRunStart_;
  uint32_t firstMono_ = 0, firstStereo_ = 0, wordCount_ = 0;
  std::vector<Slot> mono_, stereo_;
  std::unordered_map<uint64_t, int> firstMonoSlot_, firstStereoSlot_;  // emplace keeps the first
  std::vector<uint32_t> constSlot_;
  // One value per patch word, widened so that -1 can mark an unwritten word.
  std::vector<int32_t> image_;   // -1 where nothing is written yet
  // Each owners_ entry holds a record's place and how messages describe it.
  std::vector<int32_t> owner_;   // index into owners_ of the first writer of each word
  std::vector<std::pair<TextPlace, std::string>> owners_;
  PatchData out_;
};

}  // namespace

bool AssemblePatchText(const std::string& text, const std::string& name, bool check, PatchData& patch,
                       std::string& error, AssemblyNotes* notes) {
  PatchSyntax syntax;
  if (!ParsePatchSyntax(text, syntax, error)) {
    // Parse errors come without the name, so it is prefixed here. Assembler errors already carry
    // it.
    error = name + ":" + error;
    return false;
  }
  return Assembler(syntax, name).Run(check, patch, error, notes);
}
