/*
 * Collects node records, pooled mono and stereo constants, and handles between them, then flattens
 * everything into one word array. Records are addressed by index until Build, which first works
 * out each record's word position so that any input may point forward, back or to itself. The
 * constructor lays out the root, strips and lists at fixed indices. Instrument appends to a list,
 * StripMix creates the sum of strips once, and SetOutput replaces the root. Every Reserve must be
 * paired with a Define before Build.
 */
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

#include <cstring>
#include <stdexcept>

namespace {
// Ref kinds: a default Ref keeps kind 0, which Build rejects when resolving an input.
constexpr int kNodeRef = 1;
constexpr int kMonoRef = 2;
constexpr int kStereoRef = 3;
// Strips occupy records 1-16 and lists 17-32, so channel c's strip is record 1+c and its list is
// record 17+c.
constexpr int kStripRecord = 1;
constexpr int kListRecord = 17;

// Constants are compared by bit pattern, so 0.0 and -0.0 pool as separate entries and a NaN
// matches an identical NaN.
uint32_t FloatBits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}
}  // namespace

// Each strip starts as (its channel's list, 1.0) and each list as a Sum with no inputs yet. The 33
// fixed records exist before StripMix appends its Sum, which therefore becomes record 33.
PatchBuilder::PatchBuilder() {
  records_.resize(33);
  for (int c = 0; c < 16; ++c) {
    Record& strip = records_[kStripRecord + c];
    strip.defined = true;
    strip.type = kChannelStripType;
    strip.inputs = {Ref{kNodeRef, kListRecord + c}, Constant(1.0f)};
    Record& list = records_[kListRecord + c];
    list.defined = true;
    list.type = kSumType;
  }
  records_[0].defined = true;
  records_[0].type = kMultiplyType;
  records_[0].inputs = {StripMix(), Constant(1.0f)};
}

// Linear search of the pool. The constructor's first 1.0 takes index 0, and later equal values
// reuse it.
PatchBuilder::Ref PatchBuilder::Constant(float value) {
  for (size_t i = 0; i < mono_.size(); ++i) {
    if (FloatBits(mono_[i]) == FloatBits(value)) return Ref{kMonoRef, static_cast<int>(i)};
  }
  mono_.push_back(value);
  return Ref{kMonoRef, static_cast<int>(mono_.size() - 1)};
}

PatchBuilder::Ref PatchBuilder::Constant(float left, float right) {
  for (size_t i = 0; i < stereo_.size(); ++i) {
    if (FloatBits(stereo_[i].first) == FloatBits(left) && FloatBits(stereo_[i].second) == FloatBits(right)) {
      return Ref{kStereoRef, static_cast<int>(i)};
    }
  }
  stereo_.emplace_back(left, right);
  return Ref{kStereoRef, static_cast<int>(stereo_.size() - 1)};
}

// The new record's index is its handle, so created nodes follow the fixed block in creation order.
PatchBuilder::Ref PatchBuilder::Node(uint32_t type, const std::vector<Ref>& inputs,
                                     const std::vector<uint16_t>& params, bool shared) {
  Record r;
  r.defined = true;
  r.shared = shared;
  r.type = type;
  r.inputs = inputs;
  r.params = params;
  records_.push_back(r);
  return Ref{kNodeRef, static_cast<int>(records_.size() - 1)};
}

PatchBuilder::Ref PatchBuilder::Node(uint32_t type, std::initializer_list<Ref> inputs,
                                     std::initializer_list<uint16_t> params, bool shared) {
  return Node(type, std::vector<Ref>(inputs), std::vector<uint16_t>(params), shared);
}

PatchBuilder::Ref PatchBuilder::Voice(uint32_t type, std::initializer_list<Ref> inputs,
                                      std::initializer_list<uint16_t> params) {
  return Node(type, inputs, params, false);
}

// A placeholder with defined still false; Build throws unless Define fills it in.
PatchBuilder::Ref PatchBuilder::Reserve() {
  records_.push_back(Record{});
  return Ref{kNodeRef, static_cast<int>(records_.size() - 1)};
}

void PatchBuilder::Define(Ref node, uint32_t type, std::initializer_list<Ref> inputs,
                          std::initializer_list<uint16_t> params, bool shared) {
  // at() throws for an index past the records; the Ref's kind is not checked.
  Record& r = records_.at(static_cast<size_t>(node.index));
  r.defined = true;
  r.shared = shared;
  r.type = type;
  r.inputs = inputs;
  r.params = params;
}

void PatchBuilder::Define(Ref node, uint32_t type, const std::vector<Ref>& inputs,
                          const std::vector<uint16_t>& params, bool shared) {
  Record& r = records_.at(static_cast<size_t>(node.index));
  r.defined = true;
  r.shared = shared;
  r.type = type;
  r.inputs = inputs;
  r.params = params;
}

PatchBuilder::Ref PatchBuilder::Instrument(int channel, Ref voiceTemplate, Ref pitchOffset, Ref glide, Ref extra,
                                           int lowKey, int highKey, int polyphonyShift) {
  // The low key goes in bits 0-7, the high key from bit 8 and the polyphony shift from bit 29,
  // split into two words with the low half first. Keys 0-127 with shift 3 give 0x60007F00, so the
  // words are 0x7F00 and 0x6000.
  uint32_t value = static_cast<uint32_t>(lowKey) | static_cast<uint32_t>(highKey) << 8 |
                   static_cast<uint32_t>(polyphonyShift) << 29;
  Ref instrument = Node(kInstrumentType, {voiceTemplate, pitchOffset, glide, extra},
                        {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)}, true);
  // The instrument becomes another input of its channel's list Sum.
  records_[kListRecord + channel].inputs.push_back(instrument);
  return instrument;
}

void PatchBuilder::SetRoot(uint32_t type, Ref a, Ref b) {
  // Only the type and inputs change; the root keeps its parameters and shared flag.
  records_[0].type = type;
  records_[0].inputs = {a, b};
}

void PatchBuilder::SetOutput(Ref signal, Ref gain) {
  // Each call creates a new Sum; the cached strip mix is reused, so the channels stay reachable
  // from the new root.
  Ref mix = Node(kSumType, {signal, StripMix()});
  SetRoot(kMultiplyType, mix, gain);
}

void PatchBuilder::SetStrip(int channel, Ref signal, Ref gain) {
  records_[kStripRecord + channel].inputs = {signal, gain};
}

// Cached in stripMix_, so the constructor's root and later callers share one Sum node.
PatchBuilder::Ref PatchBuilder::StripMix() {
  if (!stripMix_.valid()) {
    std::vector<Ref> strips;
    for (int c = 0; c < 16; ++c) strips.push_back(Strip(c));
    stripMix_ = Node(kSumType, strips, {}, true);
  }
  return stripMix_;
}

PatchBuilder::Ref PatchBuilder::ChannelList(int channel) { return Ref{kNodeRef, kListRecord + channel}; }
PatchBuilder::Ref PatchBuilder::Strip(int channel) { return Ref{kNodeRef, kStripRecord + channel}; }

// Pass one gives each record one header word plus one word per input and parameter. For example,
// the root with 2 inputs takes words 0-2, so strip 0 starts at word 3.
PatchData PatchBuilder::Build() const {
  std::vector<uint32_t> position(records_.size());
  uint32_t next = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (!records_[i].defined) throw std::logic_error("PatchBuilder: a reserved node was never defined");
    position[i] = next;
    next += 1 + static_cast<uint32_t>(records_[i].inputs.size() + records_[i].params.size());
  }
  PatchData patch;
  // Constants follow all records: two words for each mono value and four for each stereo pair, low
  // 16 bits first.
  patch.firstMonoWord = next;
  patch.firstStereoWord = next + 2 * static_cast<uint32_t>(mono_.size());
  auto resolve = [&](Ref r) -> uint16_t {
    switch (r.kind) {
      case kNodeRef: return static_cast<uint16_t>(position[static_cast<size_t>(r.index)]);
      case kMonoRef: return static_cast<uint16_t>(patch.firstMonoWord + 2 * r.index);
      case kStereoRef: return static_cast<uint16_t>(patch.firstStereoWord + 4 * r.index);
      default: throw std::logic_error("PatchBuilder: an input refers to nothing");
    }
  };
  for (const Record& r : records_) {
    // Header word: bit 15 is the shared flag, the input count is shifted to bit 8, and the type is
    // ORed into the low bits.
    patch.words.push_back(static_cast<uint16_t>((r.shared ? 0x8000 : 0) | r.inputs.size() << 8 | r.type));
    for (Ref in : r.inputs) patch.words.push_back(resolve(in));
    for (uint16_t p : r.params) patch.words.push_back(p);
  }
  for (float v : mono_) {
    uint32_t b = FloatBits(v);
    patch.words.push_back(static_cast<uint16_t>(b));
    patch.words.push_back(static_cast<uint16_t>(b >> 16));
  }
  for (auto [l, r] : stereo_) {
    for (float v : {l, r}) {
      uint32_t b = FloatBits(v);
      patch.words.push_back(static_cast<uint16_t>(b));
      patch.words.push_back(static_cast<uint16_t>(b >> 16));
    }
  }
  return patch;
}
