// The patch checker: everything the engine trusts a Patch to respect, checked before the
// engine sees it, so that no Patch that passes can make a unit read or write outside its
// memory or recurse without end.
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/unit_type.h"
#include "engine/patch_file.h"
#include "core/node.h"
#include "engine/catalogue.h"
#include "voices/instrument.h"

namespace {

// 67 words in all. The root's header and two inputs take words 0 to 2. Sixteen three-word strips
// sit at 3, 6, ... 48. Sixteen lists start at word 51, and each needs at least a header.
constexpr uint32_t kFixedBlockWords = 51 + kChannelCount;  // root, strips, 16 empty lists

std::string Hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  // Only the low 16 bits are printed, as four digits: 0x8305 gives "0x8305".
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
  return s;
}

class PatchChecker {
 public:
  PatchChecker(const PatchData& patch, const PatchNodeNamer& nameNode)
      : nameNode_(nameNode), w_(patch.words.data()), fm_(patch.firstMonoWord), fs_(patch.firstStereoWord),
        wc_(patch.wordCount()), validated_(patch.wordCount(), 0) {}

  // The root, the strips and the lists are pushed first, so each one is checked even when it is
  // unreachable. validated_ is set before CheckNode, so a word named by several inputs, or one
  // sitting on a cycle, is checked only once.
  PatchProblem Run() {
    if (!CheckRegions() || !CheckFixedBlock()) return problem_;
    pending_.push_back(kRootWord);
    for (int c = 0; c < kChannelCount; ++c) pending_.push_back(ChannelStripWord(c));
    for (uint32_t list : lists_) pending_.push_back(list);
    while (!pending_.empty()) {
      uint32_t r = pending_.back();
      pending_.pop_back();
      if (validated_[r]) continue;
      validated_[r] = 1;
      if (!CheckNode(r)) return problem_;
    }
    // These walks read headers and input words freely; that stays within bounds only because every
    // node they reach has passed CheckNode.
    if (!CheckFixedBlockReachable() || !CheckTableRenders() || !CheckRandomValueCycles()) return problem_;
    return {};
  }

 private:
  // Keeps only the first problem: every caller returns false straight away, which ends the run.
  bool Fail(uint32_t word, const std::string& what) {
    problem_ = {true, word, what};
    return false;
  }

  uint16_t Header(uint32_t r) const { return w_[r]; }
  uint32_t Type(uint32_t r) const { return HeaderType(w_[r]); }
  bool IsNodeWord(uint32_t x) const { return x < fm_; }
  // A word an input names: the node there by the namer's description, or "word W".
  std::string Mention(uint32_t x) const {
    // A constant word gets no namer call and is given as "word W".
    return nameNode_ && IsNodeWord(x) ? nameNode_(x) : "word " + std::to_string(x);
  }
  std::string Describe(uint32_t r) const {
    if (nameNode_) return nameNode_(r);
    uint32_t type = Type(r);
    std::string name = UnitDefined(type) ? UnitTable[type].name : "type " + std::to_string(type);
    return name + " at word " + std::to_string(r);
  }

  bool CheckRegions() {
    if (fm_ > fs_ || fs_ > wc_) {
      return Fail(0, "the regions are out of order: firstMonoWord " + std::to_string(fm_) +
                         ", firstStereoWord " + std::to_string(fs_) + ", wordCount " + std::to_string(wc_));
    }
    // Mono constants are 2 words each, so firstMonoWord 100 with firstStereoWord 105 leaves 5
    // words and fails.
    if ((fs_ - fm_) % 2 != 0) return Fail(fm_, "the mono constant region is not a whole number of 2-word constants");
    if ((wc_ - fs_) % 4 != 0) return Fail(fs_, "the stereo constant region is not a whole number of 4-word constants");
    if (fm_ < kFixedBlockWords) {
      return Fail(0, "the node region (" + std::to_string(fm_) +
                         " words) is too short for the root, the 16 channel strips and the 16 channel lists");
    }
    return true;
  }

  bool CheckFixedBlock() {
    uint16_t root = Header(kRootWord);
    // Header 0x8201, for example, is shared, has input count (0x82 & 0x7F) = 2 and has type 1.
    if (!HeaderShared(root) || HeaderInputCount(root) != 2) {
      return Fail(kRootWord, "the root must be a shared node with two inputs (header " + Hex(root) + ")");
    }
    uint32_t rootType = HeaderType(root);
    // An undefined root type passes here and is reported later by CheckNode.
    if (UnitDefined(rootType) && (UnitTable[rootType].inputs != 2 || UnitTable[rootType].paramWords != 0)) {
      return Fail(kRootWord, std::string("the root must be a unit of two inputs and no parameter words, not ") +
                                 UnitTable[rootType].name);
    }
    for (int c = 0; c < kChannelCount; ++c) {
      uint32_t s = ChannelStripWord(c);
      uint16_t h = Header(s);
      if (!HeaderShared(h) || HeaderType(h) != kChannelStripType || HeaderInputCount(h) != 2) {
        return Fail(s, "channel " + std::to_string(c) +
                           "'s strip must be a shared ChannelStrip with two inputs (header " + Hex(h) + ")");
      }
    }
    uint32_t list = kFirstChannelListWord;
    for (int c = 0; c < kChannelCount; ++c) {
      if (list >= fm_) return Fail(list, "channel " + std::to_string(c) + "'s list lies outside the node region");
      uint16_t h = Header(list);
      uint32_t type = HeaderType(h);
      int n = HeaderInputCount(h);
      if (!HeaderShared(h) || (type != kSumType && type != kSumAliasType) || n > kMaxInputs) {
        return Fail(list, "channel " + std::to_string(c) +
                              "'s list must be a shared Sum of at most 16 Instruments (header " + Hex(h) + ")");
      }
      // The list's last input word, at list + n, must still lie below firstMonoWord.
      if (list + n >= fm_) return Fail(list, "channel " + std::to_string(c) + "'s list runs past the node region");
      for (int i = 0; i < n; ++i) {
        uint32_t x = w_[list + 1 + i];
        if (!IsNodeWord(x) || !HeaderShared(Header(x)) || Type(x) != kInstrumentType) {
          return Fail(list + 1 + i, "input " + std::to_string(i) + " of channel " + std::to_string(c) +
                                        "'s list must be a shared Instrument (it names word " + std::to_string(x) + ")");
        }
      }
      lists_.push_back(list);
      // Lists lie back to back: a list at 51 with 3 inputs puts the next list at 55.
      list += 1 + n;
    }
    return true;
  }

  bool CheckInputWord(uint32_t r, int i, uint32_t x) {
    const uint32_t at = r + 1 + i;
    if (x >= wc_) {
      return Fail(at, "input " + std::to_string(i) + " of " + Describe(r) + " names word " + std::to_string(x) +
                          ", beyond the Patch's " + std::to_string(wc_) + " words");
    }
    if (x >= fm_) {
      // Only a constant's first word may be named. With firstMonoWord 100 and firstStereoWord 104,
      // the words 100, 102, 104 and 108 pass, while 101 and 106 fail.
      bool first = x < fs_ ? (x - fm_) % 2 == 0 : (x - fs_) % 4 == 0;
      if (!first) {
        return Fail(at, "input " + std::to_string(i) + " of " + Describe(r) + " names word " + std::to_string(x) +
                            ", which is inside a constant, not its first word");
      }
    }
    return true;
  }

  bool CheckNode(uint32_t r) {
    const uint16_t h = Header(r);
    const uint32_t type = HeaderType(h);
    const int n = HeaderInputCount(h);
    const bool shared = HeaderShared(h);
    // HeaderType keeps 7 bits, so type codes up to 127 reach this test.
    if (type >= static_cast<uint32_t>(kUnitTypeCount) || !UnitDefined(type)) {
      return Fail(r, "type code " + std::to_string(type) + " names no unit (header " + Hex(h) + ")");
    }
    const UnitInfo& unit = UnitTable[type];
    // Constant Nodes are built by InitEngine only from the constant regions, never from a node
    // header.
    if (type == kConstantType) return Fail(r, "a Constant cannot be a node record; constants live in the constant regions");
    if (!UnitAvailable(type)) return Fail(r, std::string("unit ") + unit.name + " (type " + std::to_string(type) + ") is not available in this build");
    if (n > kMaxInputs) return Fail(r, Describe(r) + " has " + std::to_string(n) + " inputs; a node has room for 16");
    if (unit.inputs != kAnyInputCount && n != unit.inputs) {
      return Fail(r, Describe(r) + " has " + std::to_string(n) + " inputs; the unit takes " + std::to_string(unit.inputs));
    }
    // The input words r+1 through r+n must lie in the node region.
    if (r + n >= fm_) return Fail(r, Describe(r) + ": its input words run past the node region");
    // The sum is widened to 64 bits so that a large wordsRead cannot wrap it. For example, r 60, n
    // 2 and wordsRead 3 need at least 66 words.
    if (uint64_t{r} + 1 + n + unit.wordsRead > wc_) {
      return Fail(r, Describe(r) + ": its parameter words run past the end of the Patch");
    }
    if (type == kInstrumentType && !shared) return Fail(r, "an Instrument must be a shared node");
    for (int i = 0; i < n; ++i) {
      uint32_t x = w_[r + 1 + i];
      if (!CheckInputWord(r, i, x)) return false;
      // Input 0 of an Instrument is its voice template, the one place where a shared node may name
      // a per-voice word.
      bool templateInput = type == kInstrumentType && i == 0;
      if (templateInput && (!IsNodeWord(x) || HeaderShared(Header(x)))) {
        return Fail(r + 1, "the voice template of " + Describe(r) + " (" + Mention(x) + ") must be a per-voice node");
      }
      // Constant words need no CheckNode and are not pushed.
      if (!IsNodeWord(x)) continue;
      // Shared-mode Instantiate returns null for a per-voice word, so any other such input would
      // leave the shared node with a null input.
      if (shared && !templateInput && !HeaderShared(Header(x))) {
        return Fail(r + 1 + i, "shared " + Describe(r) + " takes per-voice " + Mention(x) +
                                   " as input " + std::to_string(i) + "; only an Instrument's voice template may");
      }
      if (!validated_[x]) pending_.push_back(x);
    }
    if (unit.checkParams != nullptr) {
      // checkParams sees the first parameter word, right after the inputs; a non-null message
      // returned from it is the problem.
      if (const char* what = unit.checkParams(w_ + r + 1 + n)) return Fail(r + 1 + n, Describe(r) + ": " + what);
    }
    if (type == kSamplePlayerType) {
      uint32_t source = w_[r + 1];
      // A constant source is given the Constant type, so it fails the test below.
      uint32_t sourceType = IsNodeWord(source) ? Type(source) : kConstantType;
      if (sourceType != kTableRenderType && sourceType != kBankWaveType && sourceType != kSamplePlayerType) {
        return Fail(r + 1, Describe(r) + ": its table input must be a TableRender, BankWave or SamplePlayer");
      }
    }
    return true;
  }

  // The channel strips and lists must exist after start-up: reachable from the root through
  // shared nodes, which is what the start-up pass builds.
  bool CheckFixedBlockReachable() {
    // Only shared nodes are followed, just as in the start-up pass, which builds no per-voice
    // word.
    std::vector<uint8_t> reached(wc_, 0);
    std::vector<uint32_t> stack = {kRootWord};
    reached[kRootWord] = 1;
    while (!stack.empty()) {
      uint32_t r = stack.back();
      stack.pop_back();
      int n = HeaderInputCount(Header(r));
      for (int i = 0; i < n; ++i) {
        uint32_t x = w_[r + 1 + i];
        if (!IsNodeWord(x) || reached[x] || !HeaderShared(Header(x))) continue;
        reached[x] = 1;
        stack.push_back(x);
      }
    }
    for (int c = 0; c < kChannelCount; ++c) {
      if (!reached[ChannelStripWord(c)]) {
        return Fail(ChannelStripWord(c), "channel " + std::to_string(c) + "'s strip is not reachable from the root through shared nodes");
      }
    }
    for (int c = 0; c < kChannelCount; ++c) {
      if (!reached[lists_[c]]) {
        return Fail(lists_[c], "channel " + std::to_string(c) + "'s list is not reachable from the root through shared nodes");
      }
    }
    return true;
  }

  // A TableRender's private run passes every memo test below it; an Instrument down there
  // would run its voice loop again from inside its own loop.
  bool CheckTableRenders() {
    // The marks carry the walk number, so the vector is not cleared between TableRenders; a word
    // counts as seen only if it was marked in the current walk.
    std::vector<uint32_t> mark(wc_, 0);
    uint32_t walk = 0;
    for (uint32_t r = 0; r < fm_; ++r) {
      if (!validated_[r] || Type(r) != kTableRenderType) continue;
      walk += 1;
      // The walk starts at input 0 and follows every input, shared or per-voice.
      std::vector<uint32_t> stack = {w_[r + 1]};
      while (!stack.empty()) {
        uint32_t x = stack.back();
        stack.pop_back();
        if (!IsNodeWord(x) || mark[x] == walk) continue;
        mark[x] = walk;
        if (Type(x) == kInstrumentType) {
          return Fail(r, Describe(r) + " renders a subgraph that reaches " +
                             (nameNode_ ? nameNode_(x) : "the Instrument at word " + std::to_string(x)));
        }
        int n = HeaderInputCount(Header(x));
        // Input words are pushed unchecked and are screened by IsNodeWord when popped.
        for (int i = 0; i < n; ++i) stack.push_back(w_[x + 1 + i]);
      }
    }
    return true;
  }

  // RandomValue has no memo test: a cycle made of RandomValue nodes alone never ends.
  bool CheckRandomValueCycles() {
    std::vector<uint8_t> colour(wc_, 0);  // 0 unseen, 1 on the current chain, 2 done
    for (uint32_t r = 0; r < fm_; ++r) {
      if (!validated_[r] || Type(r) != kRandomValueType || colour[r] != 0) continue;
      std::vector<uint32_t> chain;
      uint32_t x = r;
      // Each chain follows input 0 of RandomValue nodes only. It stops at any other unit, at a
      // constant, or at a node already coloured.
      while (IsNodeWord(x) && Type(x) == kRandomValueType && colour[x] == 0) {
        colour[x] = 1;
        chain.push_back(x);
        x = w_[x + 1];
      }
      // Reaching a node still coloured 1 means the chain came back to itself: a RandomValue at 70
      // naming 80, with 80 naming 70, fails at 70.
      if (IsNodeWord(x) && Type(x) == kRandomValueType && colour[x] == 1) {
        return Fail(x, "the " + Describe(x) +
                           " lies on a cycle made of RandomValue nodes only, which would never end");
      }
      // Colour 2 lets later chains end here without a second walk round the same nodes.
      for (uint32_t c : chain) colour[c] = 2;
    }
    return true;
  }

  // The namer is held by reference, so it must outlive the checker; FindPatchProblem builds and
  // runs the checker within one expression.
  const PatchNodeNamer& nameNode_;
  const uint16_t* w_;
  uint32_t fm_, fs_, wc_;
  std::vector<uint8_t> validated_;
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> lists_;
  PatchProblem problem_;
};

}  // namespace

PatchProblem FindPatchProblem(const PatchData& patch, const PatchNodeNamer& nameNode) {
  // An empty Patch is reported at word 0 without running the checker.
  if (patch.wordCount() == 0) return {true, 0, "the Patch is empty"};
  return PatchChecker(patch, nameNode).Run();
}

std::string CheckPatch(const PatchData& patch) {
  const PatchProblem problem = FindPatchProblem(patch);
  // An empty string means the Patch passed; otherwise "word N: " comes before the message.
  return problem.found ? "word " + std::to_string(problem.word) + ": " + problem.what : "";
}
