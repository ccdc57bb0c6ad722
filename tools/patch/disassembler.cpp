// The disassembler: finds every node record the Patch reaches from its fixed block, names it,
// decodes its fields through the unit table, and writes the rest (words no record explains,
// references that name no record, an unusual constant order) in the language's raw forms, so
// that the text assembles back to the same words. It proves that by assembling its own text.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/graph.h"
#include "tools/patch/patch_text.h"
#include "tools/patch/record_text.h"
#include "tools/patch/unit_syntax.h"
#include "voices/instrument.h"
#include "core/unit_type.h"

namespace {

// The exact header every channel strip must carry. FixedBlock compares whole words against it, so
// any other bit set, or a different input count or type, refuses the patch.
constexpr uint32_t kChannelStripHeader = kHeaderSharedBit | 2 << 8 | 1;
// A header with this bit set is never decoded as a node, so its words fall to raw `words` lines.
constexpr uint16_t kHeaderReservedBit = 0x80;
// The most hex words on one `words` line, and the most values on one `const` line, before a new
// line starts.
constexpr size_t kValuesPerLine = 8;
// Marks an item or Instrument that belongs to no channel block. All bits are set, so it cannot
// equal any channel index.
constexpr uint32_t kNoChannel = ~0u;

std::string Hex(uint32_t v, int digits = 4) { return HexText(v, digits); }

// One decoded node record. `param` is read from the words after the inputs, and `length` counts 1
// header word plus the inputs plus the unit's parameter words. `channel` is set only when Lists
// writes the record inside that channel's block.
struct Record {
  uint32_t start = 0;
  const UnitSyntax* unit = nullptr;
  uint32_t code = 0;
  uint32_t inputCount = 0;
  bool shared = true;
  uint32_t param = 0;
  uint32_t length = 0;
  std::string name;
  uint32_t channel = kNoChannel;  // an Instrument listed by this channel's block
};

// Holds references to the patch's words, so the PatchData must outlive it. Run calls the private
// steps in order, because each step fills maps that the later ones read.
class Disassembler {
 public:
  // Caches the three region bounds: node words are [0, fm_), mono constants are [fm_, fs_), and
  // stereo constants are [fs_, wc_).
  Disassembler(const PatchData& patch, const std::string& source)
      : p_(patch), w_(patch.words), fm_(patch.firstMonoWord), fs_(patch.firstStereoWord), wc_(patch.wordCount()),
        source_(source) {}

  bool Run(std::string& text, std::string& error) {
    if (!Regions() || !FixedBlock()) {
      error = error_;
      return false;
    }
    FindFirstSlots();
    FindRecords();
    Lists();
    Layout();
    // The first try has no const pool and relies on literals and named duplicate slots. If that
    // text does not assemble back to identical words and region bounds, a second try lists every
    // constant slot explicitly. Only a failure of the second try is reported.
    for (bool explicitPool : {false, true}) {
      text = Text(explicitPool);
      PatchData back;
      std::string why;
      if (AssemblePatchText(text, "disassembly", false, back, why) && back.words == w_ &&
          back.firstMonoWord == fm_ && back.firstStereoWord == fs_) {
        return true;
      }
      if (explicitPool) {
        error = "word 0: the disassembly does not assemble back to the same words (" +
                (why.empty() ? "the words differ" : why) + "); please report this patch";
        return false;
      }
    }
    return false;
  }

 private:
  // Always returns false, so callers can write `return Fail(...)`. The message is prefixed with
  // the word where the problem lies.
  bool Fail(uint32_t word, const std::string& what) {
    error_ = "word " + std::to_string(word) + ": " + what;
    return false;
  }

  // Requires fm_ <= fs_ <= wc_ and whole constants. For example, fm_=40, fs_=46, wc_=54 gives
  // three mono and two stereo constants, while fs_=45 fails the mono check.
  bool Regions() {
    if (wc_ > kMostPatchTextWords) return Fail(0, "the patch has " + std::to_string(wc_) + " words, more than the text tools read");
    if (fm_ > fs_ || fs_ > wc_) {
      return Fail(0, "the regions are out of order: firstMonoWord " + std::to_string(fm_) + ", firstStereoWord " +
                         std::to_string(fs_) + ", wordCount " + std::to_string(wc_));
    }
    if ((fs_ - fm_) % 2 != 0) return Fail(fm_, "the mono constant region is not a whole number of 2-word constants");
    if ((wc_ - fs_) % 4 != 0) return Fail(fs_, "the stereo constant region is not a whole number of 4-word constants");
    return true;
  }

  // A record the language can write as a node: a unit of the catalogue with its input count,
  // shared if it is an Instrument, the reserved header bit clear, all its words in the Patch.
  bool Decode(uint32_t x, Record& r) const {
    // Only a word of the node region can start a record, so constants are never taken for nodes.
    if (x >= fm_) return false;
    uint16_t h = w_[x];
    if ((h & kHeaderReservedBit) != 0) return false;
    const UnitSyntax* unit = UnitSyntaxForCode(HeaderType(h));
    if (unit == nullptr) return false;
    uint32_t n = static_cast<uint32_t>(HeaderInputCount(h));
    // Fixed-arity units must carry exactly their catalogue input count; variadic units accept any
    // count.
    if (!unit->variadic && n != static_cast<uint32_t>(unit->inputCount)) return false;
    if (HeaderType(h) == kInstrumentType && !HeaderShared(h)) return false;
    uint32_t length = 1 + n + static_cast<uint32_t>(unit->paramWords);
    // The sum is widened to 64 bits so that a large start cannot wrap around and pass the bound.
    // The record may reach past fm_, which FindRecords filters for orphans.
    if (uint64_t{x} + length > wc_) return false;
    r.start = x;
    r.unit = unit;
    r.code = HeaderType(h);
    r.inputCount = n;
    r.shared = HeaderShared(h);
    // Parameter words follow the inputs: the header is at x, the inputs at x+1..x+n, and the
    // parameters start at x+1+n.
    r.param = ParamValue(*unit, &w_[x + 1 + n]);
    r.length = length;
    return true;
  }

  // Checks the fixed layout: the root, one strip per channel, then the channel lists packed back
  // to back from kFirstChannelListWord. Strips and lists go into fixed_ and fixedName_ rather than
  // into records_.
  bool FixedBlock() {
    // This only checks that each list has room for a header word; the loop below checks each
    // list's real length.
    if (fm_ < kFirstChannelListWord + kChannelCount) {
      return Fail(0, "the node region (" + std::to_string(fm_) + " words) is too short for the root, the 16 channel strips and the 16 channel lists");
    }
    Record root;
    if (!Decode(kRootWord, root) || !root.shared || root.inputCount != 2 || root.unit->paramWords != 0) {
      return Fail(kRootWord, "the root (header " + Hex(w_[kRootWord]) + ") must be a shared unit of two inputs and no parameter words");
    }
    root.name = kRootName;
    // The root is the only fixed node kept in records_, so it is named, written and followed like
    // any node.
    records_[kRootWord] = root;
    for (int c = 0; c < kChannelCount; ++c) {
      uint32_t s = ChannelStripWord(c);
      if (w_[s] != kChannelStripHeader) {
        return Fail(s, "channel " + std::to_string(c) + "'s strip (header " + Hex(w_[s]) + ") must be a shared ChannelStrip with two inputs");
      }
      fixed_.insert(s);
      fixedName_[s] = ChannelStripName(c);
    }
    uint32_t list = kFirstChannelListWord;
    for (int c = 0; c < kChannelCount; ++c) {
      uint16_t h = w_[list];
      uint32_t code = HeaderType(h);
      uint32_t n = static_cast<uint32_t>(HeaderInputCount(h));
      // Either Sum code is accepted. listCode_ keeps which one, so that ChannelStatements can
      // restore the alias with a code attribute.
      if (!HeaderShared(h) || (h & kHeaderReservedBit) != 0 || (code != kSumType && code != kSumAliasType)) {
        return Fail(list, "channel " + std::to_string(c) + "'s list (header " + Hex(h) + ") must be a shared Sum");
      }
      if (list + 1 + n > fm_) return Fail(list, "channel " + std::to_string(c) + "'s list runs past the node region");
      listStart_[c] = list;
      listCode_[c] = code;
      fixed_.insert(list);
      fixedName_[list] = ChannelListName(c);
      // Lists are contiguous. For example, a list at word 50 with 3 inputs spans 50-53, so the
      // next list header is at 54.
      list += 1 + n;
    }
    // This is the first word after the last list; the free layout and the orphan scan start here.
    listsEnd_ = list;
    return true;
  }

  // Every record reached from the fixed block through input words; then records that nothing
  // reaches but that stand whole among the words no record explains (a node the author left
  // unused), with what they reach.
  void FindRecords() {
    std::vector<uint32_t> pending, fresh;
    // Stores and names the record, queues it so its inputs are followed, and notes it in `fresh`
    // for this round's coverage.
    auto add = [&](uint32_t x, Record& r) {
      r.name = RecordName(*r.unit, r.code, x);
      records_[x] = r;
      pending.push_back(x);
      fresh.push_back(x);
    };
    auto inputsOf = [&](uint32_t start, uint32_t n) {
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t x = w_[start + 1 + k];
        Record r;
        // Constants, strips, lists, known records and undecodable words are not added; Reference
        // later writes them by value, by name or as `@N`.
        if (fixed_.count(x) == 0 && records_.count(x) == 0 && Decode(x, r)) add(x, r);
      }
    };
    auto follow = [&]() {
      while (!pending.empty()) {
        uint32_t x = pending.back();
        pending.pop_back();
        // Depth-first with an explicit stack. Because known starts are skipped, cycles among
        // records terminate.
        inputsOf(x, records_[x].inputCount);
      }
    };
    // The root is already in records_ from FixedBlock, so it is queued directly rather than
    // through add.
    pending.push_back(kRootWord);
    for (int c = 0; c < kChannelCount; ++c) {
      inputsOf(ChannelStripWord(c), 2);
      inputsOf(listStart_[c], HeaderInputCount(w_[listStart_[c]]));
    }
    follow();

    std::vector<uint8_t> covered(fm_, 0);
    auto cover = [&](uint32_t start, uint32_t length) {
      for (uint32_t k = start; k < start + length && k < fm_; ++k) covered[k] = 1;
    };
    for (uint32_t s : fixed_) cover(s, 1 + static_cast<uint32_t>(HeaderInputCount(w_[s])));
    for (const auto& [start, r] : records_) cover(start, r.length);
    // A candidate orphan must begin on an uncovered word and lie wholly in uncovered node words.
    for (uint32_t x = listsEnd_; x < fm_; ++x) {
      Record r;
      // The check `x + r.length > fm_` excludes records that run into the constants, which Decode
      // alone would accept.
      if (covered[x] || !Decode(x, r) || x + r.length > fm_) continue;
      bool whole = true;
      for (uint32_t k = x; k < x + r.length; ++k) whole = whole && !covered[k];
      if (!whole) continue;
      fresh.clear();
      add(x, r);
      follow();
      // Everything the orphan reached is covered as well, so those records are not found again as
      // separate orphans.
      for (uint32_t start : fresh) cover(start, records_[start].length);
      // Together with the loop's ++x, this lands on the word just after the orphan.
      x += r.length - 1;
    }
  }

  // A channel's list is written by declaring its Instruments in the channel's block when they
  // are listed there alone, once, in the order of their words; otherwise as list(...).
  void Lists() {
    // Counts how often each word appears across all lists. An Instrument listed twice, in one list
    // or in two, forces the explicit list(...) form.
    std::map<uint32_t, int> listed;
    for (int c = 0; c < kChannelCount; ++c) {
      uint32_t n = HeaderInputCount(w_[listStart_[c]]);
      for (uint32_t k = 0; k < n; ++k) listed[w_[listStart_[c] + 1 + k]] += 1;
    }
    for (int c = 0; c < kChannelCount; ++c) {
      uint32_t n = HeaderInputCount(w_[listStart_[c]]);
      // Only the plain Sum code can be implicit; an alias code must be written as list(...) with
      // its code attribute.
      bool implicit = listCode_[c] == kSumType;
      uint32_t previous = 0;
      for (uint32_t k = 0; k < n && implicit; ++k) {
        uint32_t x = w_[listStart_[c] + 1 + k];
        auto r = records_.find(x);
        implicit = r != records_.end() && x != kRootWord && r->second.code == kInstrumentType && listed[x] == 1 &&
                   (k == 0 || x > previous);
        previous = x;
      }
      implicitList_[c] = implicit;
      if (!implicit) continue;
      for (uint32_t k = 0; k < n; ++k) records_[w_[listStart_[c] + 1 + k]].channel = static_cast<uint32_t>(c);
    }
  }

  // One piece of output in word order: either a record other than the root, or a maximal run of
  // node words that nothing covers.
  struct Item {
    uint32_t start = 0;
    uint32_t length = 0;
    bool words = false;  // a run of words that no record explains; else records_[start]
  };

  // Builds items_ sorted by start. It also sets highWater_, the end of the furthest item or
  // listsEnd_, which Text compares with fm_ to decide whether to write firstMonoWord.
  void Layout() {
    std::vector<uint8_t> covered(fm_, 0);
    auto cover = [&](uint32_t start, uint32_t length) {
      for (uint32_t k = start; k < start + length && k < fm_; ++k) covered[k] = 1;
    };
    for (uint32_t s : fixed_) cover(s, 1 + static_cast<uint32_t>(HeaderInputCount(w_[s])));
    for (const auto& [start, r] : records_) cover(start, r.length);
    for (const auto& [start, r] : records_) {
      // The root is left out because Text writes it first on its own.
      if (start != kRootWord) items_.push_back({start, r.length, false});
    }
    // Every uncovered stretch of node words, including any tail before fm_, becomes a `words`
    // item, so no word is lost from the text.
    for (uint32_t k = 0; k < fm_;) {
      if (covered[k]) {
        ++k;
        continue;
      }
      uint32_t end = k;
      while (end < fm_ && !covered[end]) ++end;
      items_.push_back({k, end - k, true});
      k = end;
    }
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
    uint32_t cursor = listsEnd_;
    for (const Item& item : items_) cursor = std::max(cursor, item.start + item.length);
    highWater_ = cursor;
  }

  // ---- references ----
  // Whether no earlier slot of the constant's region holds the same bits.
  bool IsFirstSlot(uint32_t x) const {
    // `.at` throws for bits that were not recorded, so FindFirstSlots must have run over these
    // same words.
    return x < fs_ ? firstMonoSlot_.at(Bits(x)) == x : firstStereoSlot_.at(StereoBits(x)) == x;
  }
  // The left channel's bits go in the high half and the right channel's in the low half, so a pair
  // forms one key: left A and right B give A<<32|B.
  uint64_t StereoBits(uint32_t x) const { return uint64_t{Bits(x)} << 32 | Bits(x + 2); }
  void FindFirstSlots() {
    // emplace keeps the existing entry on duplicate bits, so each map holds the lowest slot for
    // each value.
    for (uint32_t x = fm_; x < fs_; x += 2) firstMonoSlot_.emplace(Bits(x), x);
    for (uint32_t x = fs_; x < wc_; x += 4) firstStereoSlot_.emplace(StereoBits(x), x);
  }
  bool IsConstant(uint32_t x) const {
    if (x < fm_ || x >= wc_) return false;
    // Only a word that starts a slot counts. For example, with fs_=46, word 50 is a stereo
    // constant but 48 is not.
    return x < fs_ ? (x - fm_) % 2 == 0 : (x - fs_) % 4 == 0;
  }
  // The low word comes first: w_[x] supplies bits 0-15 and w_[x+1] supplies bits 16-31.
  uint32_t Bits(uint32_t x) const { return static_cast<uint32_t>(w_[x]) | static_cast<uint32_t>(w_[x + 1]) << 16; }
  std::string Literal(uint32_t x) const {
    if (x < fs_) return FloatText(Bits(x));
    return "(" + FloatText(Bits(x)) + ", " + FloatText(Bits(x + 2)) + ")";
  }

  // How an input word of a shared (or per-voice) node is written.
  std::string Reference(uint32_t x, bool fromShared, bool voiceInput = false) {
    if (IsConstant(x)) {
      // An Instrument's first input that is a constant is always written as a raw address.
      if (voiceInput) return "@" + std::to_string(x);
      // A later slot that repeats an earlier slot's bits is written by name and recorded in
      // namedSlots_, which Pool declares as `const kN`.
      if (IsFirstSlot(x)) return Literal(x);
      namedSlots_.insert(x);
      return "k" + std::to_string(x);
    }
    auto fixed = fixedName_.find(x);
    if (fixed != fixedName_.end()) return voiceInput ? "@" + std::to_string(x) : fixed->second;
    auto r = records_.find(x);
    if (r == records_.end()) return "@" + std::to_string(x);
    // A voice input names only per-voice records; shared records, strips and lists become raw
    // addresses.
    if (voiceInput) return r->second.shared ? "@" + std::to_string(x) : r->second.name;
    // A shared node's input that names a per-voice record is written as a raw address.
    if (fromShared && !r->second.shared) return "@" + std::to_string(x);
    return r->second.name;
  }

  // ---- text ----
  // Sixteen input words naming the strips of channels 0 to 15 in order: written `strips`.
  bool AllStripsAt(uint32_t from, uint32_t end) const {
    // Needs at least kChannelCount remaining inputs before `end`. Callers pass `from` below `end`,
    // so the subtraction cannot wrap.
    if (end - from < static_cast<uint32_t>(kChannelCount)) return false;
    for (int c = 0; c < kChannelCount; ++c) {
      if (w_[from + static_cast<uint32_t>(c)] != ChannelStripWord(c)) return false;
    }
    return true;
  }

  std::string NodeText(const Record& r) {
    const UnitSyntax& u = *r.unit;
    std::string s = r.name + " = " + u.name + "(";
    // Inputs are labelled by name only for fixed-arity units with two or more inputs whose first
    // input is not called `a`.
    const bool named = !u.variadic && u.inputCount >= 2 && std::string(u.inputs[0].name) != "a";
    for (uint32_t k = 0; k < r.inputCount; ++k) {
      if (k) s += ", ";
      // In a variadic unit, 16 consecutive strip references collapse into `strips`. k jumps ahead
      // so that the loop's ++k lands after them.
      if (u.variadic && AllStripsAt(r.start + 1 + k, r.start + 1 + r.inputCount)) {
        s += "strips";
        k += kChannelCount - 1;
        continue;
      }
      if (named) s += std::string(u.inputs[k].name) + ": ";
      const bool voiceInput = r.code == kInstrumentType && k == 0;
      const uint32_t x = w_[r.start + 1 + k];
      const std::string musical =
          u.variadic || !IsConstant(x) || x >= fs_ || !IsFirstSlot(x) ? "" : DecodeMusical(u.inputs[k].scale, r.param, Bits(x));
      s += musical.empty() ? Reference(x, r.shared, voiceInput) : musical;
    }
    s += ")";
    for (const std::string& attribute : RecordAttributes(u, r.code, r.param)) s += " " + attribute;
    return s;
  }

  std::string WordsText(const Item& item) {
    std::string s;
    // Long runs are split. For example, 19 words give lines of 8, 8 and 3, each starting with
    // `words`; the later lines are indented.
    for (uint32_t k = 0; k < item.length; k += kValuesPerLine) {
      if (k) s += "\n" + indent_;
      s += "words";
      for (uint32_t j = k; j < item.length && j < k + kValuesPerLine; ++j) s += " " + Hex(w_[item.start + j]);
    }
    return s;
  }

  // The channel whose block an item sits in: an Instrument its list owns, and whatever lies
  // between two Instruments of the same channel.
  std::vector<uint32_t> ItemChannels() const {
    std::vector<uint32_t> owner(items_.size(), kNoChannel);
    std::vector<uint32_t> before(items_.size(), kNoChannel), after(items_.size(), kNoChannel);
    uint32_t last = kNoChannel;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Record* r = items_[i].words ? nullptr : &records_.at(items_[i].start);
      // Raw-word items leave `last` unchanged, since only Instruments carry a channel.
      if (r != nullptr && r->code == kInstrumentType) last = r->channel;
      before[i] = last;
    }
    last = kNoChannel;
    for (size_t i = items_.size(); i-- > 0;) {
      const Record* r = items_[i].words ? nullptr : &records_.at(items_[i].start);
      if (r != nullptr && r->code == kInstrumentType) last = r->channel;
      after[i] = last;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
      const Record* r = items_[i].words ? nullptr : &records_.at(items_[i].start);
      if (r != nullptr && r->code == kInstrumentType) {
        owner[i] = r->channel;
      } else if (before[i] == after[i]) {
        owner[i] = before[i];
      }
    }
    return owner;
  }

  std::string ChannelStatements(int c) {
    std::string s;
    const uint32_t strip = ChannelStripWord(c);
    const uint32_t signal = w_[strip + 1], gain = w_[strip + 2];
    // A strip whose signal is its own channel's list needs no `signal` statement.
    if (signal != listStart_[c]) s += indent_ + "signal " + Reference(signal, true) + "\n";
    // A gain that is a first-slot mono constant with these bits is not written.
    const bool defaultGain = IsConstant(gain) && gain < fs_ && Bits(gain) == 0x3F800000u && IsFirstSlot(gain);
    if (!defaultGain) {
      const std::string musical =
          IsConstant(gain) && gain < fs_ && IsFirstSlot(gain) ? DecodeMusical(InputScale::kGain, 0, Bits(gain)) : "";
      s += indent_ + "gain " + (musical.empty() ? Reference(gain, true) : musical) + "\n";
    }
    // An implicit list is expressed by the Instruments declared in this block, so no statement is
    // needed.
    if (!implicitList_[c]) {
      s += indent_ + "list(";
      uint32_t n = HeaderInputCount(w_[listStart_[c]]);
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t x = w_[listStart_[c] + 1 + k];
        auto r = records_.find(x);
        bool named = r != records_.end() && x != kRootWord && r->second.code == kInstrumentType;
        s += (k ? ", " : "") + (named ? r->second.name : "@" + std::to_string(x));
      }
      s += ")";
      // The alias code is kept as an attribute, so the assembled list header gets the same type
      // code.
      if (listCode_[c] != kSumType) s += std::string(" ") + kCodeAttribute + "=" + std::to_string(listCode_[c]);
      s += "\n";
    }
    return s;
  }

  // namedSlots_ is cleared because Reference refills it while the body is rendered, and Pool reads
  // it afterwards.
  std::string Text(bool explicitPool) {
    namedSlots_.clear();
    std::string body;
    // The root first: its place is fixed, so it can stand anywhere.
    indent_.clear();
    body += NodeText(records_.at(kRootWord)) + "\n";

    std::vector<uint32_t> owner = ItemChannels();
    bool channelDone[kChannelCount] = {};
    uint32_t openChannel = kNoChannel;
    bool openVoice = false;
    auto closeVoice = [&]() {
      if (!openVoice) return;
      indent_.resize(indent_.size() - 2);
      body += indent_ + "}\n";
      openVoice = false;
    };
    auto closeChannel = [&]() {
      closeVoice();
      if (openChannel == kNoChannel) return;
      indent_.clear();
      body += "}\n";
      openChannel = kNoChannel;
    };
    uint32_t cursor = listsEnd_;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      const Record* r = item.words ? nullptr : &records_.at(item.start);
      const bool perVoice = r != nullptr && !r->shared;
      // A voice block closes at a shared node, at raw words, or when the owning channel changes.
      if (openVoice && (!perVoice || owner[i] != openChannel)) closeVoice();
      if (owner[i] != openChannel) {
        closeChannel();
        if (owner[i] != kNoChannel) {
          openChannel = owner[i];
          body += "\nchannel " + std::to_string(openChannel) + " {\n";
          indent_ = "  ";
          // A channel's strip and list statements are written once, in the first block opened for
          // it, even when later items reopen that channel.
          if (!channelDone[openChannel]) body += ChannelStatements(static_cast<int>(openChannel));
          channelDone[openChannel] = true;
        }
      }
      if (perVoice && !openVoice) {
        body += (openChannel == kNoChannel ? "\n" : "") + indent_ + "voice {\n";
        indent_ += "  ";
        openVoice = true;
      }
      body += indent_;
      // An explicit address is written only where an item does not start at the end of what came
      // before, that is, after a gap or an overlap.
      if (item.start != cursor) body += "@" + std::to_string(item.start) + " ";
      body += (item.words ? WordsText(item) : NodeText(*r)) + "\n";
      cursor = std::max(cursor, item.start + item.length);
    }
    closeChannel();
    // Channels that no item opened still get a block when their strip or list differs from the
    // defaults.
    for (int c = 0; c < kChannelCount; ++c) {
      if (channelDone[c]) continue;
      indent_ = "  ";
      std::string statements = ChannelStatements(c);
      indent_.clear();
      if (!statements.empty()) body += "\nchannel " + std::to_string(c) + " {\n" + statements + "}\n";
    }

    std::string head = "# Disassembled from " + source_ + ": " + std::to_string(wc_) + " words, nodes in words 0-" +
                       std::to_string(fm_ == 0 ? 0 : fm_ - 1) + ", " + std::to_string((fs_ - fm_) / 2) + " mono and " +
                       std::to_string((wc_ - fs_) / 4) + " stereo constants.\n";
    std::string problem = CheckPatch(p_);
    // A patch the checker refuses is still disassembled; the refusal becomes a comment line.
    if (!problem.empty()) head += "# The engine's checker refuses this patch: " + problem + "\n";
    if (highWater_ != fm_) head += "firstMonoWord " + std::to_string(fm_) + "\n";
    // The pool is built after the body because Reference filled namedSlots_ while the body was
    // written.
    if (explicitPool) head += Pool();
    return head + "\n" + body;
  }

  // Every constant slot in order: values alone, and names where a later slot repeats an
  // earlier value and is referred to.
  std::string Pool() {
    std::string s = "# The constants in the order of the patch's constant regions.\n";
    auto region = [&](uint32_t from, uint32_t to, uint32_t step) {
      std::string line;
      size_t count = 0;
      auto flush = [&]() {
        if (count > 0) s += "const" + line + "\n";
        line.clear();
        count = 0;
      };
      for (uint32_t x = from; x < to; x += step) {
        // A named slot ends the current run and is declared on its own line, so the slot order is
        // unchanged.
        if (namedSlots_.count(x) != 0) {
          flush();
          s += "const k" + std::to_string(x) + " = " + Literal(x) + "\n";
          continue;
        }
        line += " " + Literal(x);
        if (++count == kValuesPerLine) flush();
      }
      flush();
    };
    region(fm_, fs_, 2);
    region(fs_, wc_, 4);
    return s;
  }

  const PatchData& p_;
  const std::vector<uint16_t>& w_;
  uint32_t fm_, fs_, wc_;
  std::string source_;
  std::string error_;
  std::map<uint32_t, Record> records_;  // by first word; the root included, strips and lists not
  std::set<uint32_t> fixed_;            // the strips' and lists' first words
  std::map<uint32_t, std::string> fixedName_;
  uint32_t listStart_[kChannelCount] = {};
  uint32_t listCode_[kChannelCount] = {};
  bool implicitList_[kChannelCount] = {};
  uint32_t listsEnd_ = 0, highWater_ = 0;
  std::vector<Item> items_;
  // Constant slots that were referred to by name during the current Text.
  std::set<uint32_t> namedSlots_;
  std::unordered_map<uint32_t, uint32_t> firstMonoSlot_;   // bits -> word of the first slot
  // Maps the bits of a stereo pair, as StereoBits makes them, to the word of that pair's first
  // slot.
  std::unordered_map<uint64_t, uint32_t> firstStereoSlot_;
  std::string indent_;
};

}  // namespace

// Builds a fresh Disassembler for each call, so no state carries over between patches.
bool DisassemblePatch(const PatchData& patch, const std::string& source, std::string& text, std::string& error) {
  return Disassembler(patch, source).Run(text, error);
}
