#include "units/delays.h"

#include <cstdint>

#include "core/kernels.h"
#include "core/node.h"
#include "units/buffers.h"

namespace {

struct DelayState {
  StereoPair writePos;    // entry the next input goes to; both lanes equal
  StereoPair readPos;     // entry the tap reads, per lane
  StereoPair tapWeight;   // Delay: interpolation weight in [0, 1); others: all-pass coefficient
  StereoPair apIn;        // all-pass interpolator: the previous value read
  StereoPair apOut;       // all-pass interpolator: the previous output
  StereoPair damping;     // EchoDelay, 0 to 1
  StereoPair lowpass;     // EchoDelay: the damping low-pass
  StereoPair feedback;    // EchoDelay, 0 to kCeiling
  StereoPair mix;         // EchoDelay: wet proportion, 0 to 1
  StereoPair ringLength;  // entries used for wrapping: 0.0 until the first control tick
  // The ring is allocated uncleared; entries below this one hold what was written there or
  // zeros, and an entry at or above it reads as zeros, as a cleared ring would. Writes go
  // entry after entry from 0, so the mark follows them and nothing is ever cleared in bulk.
  uint32_t definedEntries;
};

enum DelayTimeMode : uint16_t {
  kTimeInBeats = 0,
  kTimeInRegions = 1,   // x 1,640 samples
  kTimeInDynamics = 2,  // x 5,644.796875 samples
  kTimeInTwoSeconds = 3,
  // 4 to 15: the time is already in samples.
};

// Entry index of a position. Positions are whole numbers inside the ring once the Node has
// had its first control tick; until then they count up unwrapped (the ring length is 0), and
// a Node evaluated only now and then could in principle take them past the ring. Such a
// position counts modulo the ring, as if the ring had wrapped, so no access ever leaves it
// (a not-a-number position lands somewhere inside as well).
inline uint32_t RingIndex(double position) {
  uint32_t index = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(position)));
  if (index >= static_cast<uint32_t>(kDelayRingEntries)) index %= kDelayRingEntries;
  return index;
}

static_assert(kDelayRingEntries * sizeof(StereoPair) == kDelayRingBytes, "the ring is what AllocateDelayRing allocates");

StereoPair* Ring(const Node* node) { return static_cast<StereoPair*>(node->buffer); }

// The requested delay in samples, from the (already evaluated) time input.
StereoPair RequestedDelay(const Engine& engine, const Node* node) {
  StereoPair t = Max(node->inputs[1]->out, Zero());  // a negative or not-a-number time is 0
  switch (node->params[0] & kTimeModeMask) {
    case kTimeInBeats:
      return BeatDuration(engine, t);
    case kTimeInRegions:
      return Mul(t, C(kRegionDelayScale));
    case kTimeInDynamics:
      return Mul(t, C(kDynamicsTimeScale));
    case kTimeInTwoSeconds:
      return Mul(t, Mul(C(kTwo), C(kSampleRate)));
    default:
      return t;
  }
}

// One position step: + 1, and back by the ring length once it is reached.
inline StereoPair Advance(StereoPair position, StereoPair ringLength) {
  position = Add(position, C(kOne));
  return Select(LessOrEqual(ringLength, position), Sub(position, ringLength), position);
}

// The first-order all-pass interpolation of the tap shared by AllpassDelay and EchoDelay.
inline StereoPair AllpassInterpolate(DelayState& s, StereoPair x) {
  StereoPair y = Add(Mul(Sub(x, s.apOut), s.tapWeight), s.apIn);
  s.apIn = x;
  s.apOut = y;
  return y;
}

}  // namespace

void UpdateDelayTap(const Engine& engine, Node* node, bool allpass) {
  DelayState& s = StateOf<DelayState>(node);
  const StereoPair one = C(kOne);
  s.ringLength = Mul(C(kFour), C(kSampleRate));
  StereoPair delay = Max(C(kFour), Min(Sub(s.ringLength, one), RequestedDelay(engine, node)));
  StereoPair r = Add(Add(s.ringLength, one), s.writePos);
  r = Sub(r, delay);
  if (!allpass) {
    r = Select(LessOrEqual(s.ringLength, r), Sub(r, s.ringLength), r);
    StereoPair whole = Floor(r);
    s.readPos = whole;
    s.tapWeight = Sub(r, whole);
    return;
  }
  r = Add(r, one);
  StereoPair whole = Floor(r);
  StereoPair d = Sub(Add(whole, one), r);  // 0 < d <= 1
  // Keep the fractional delay in [0.5, 1.5), where the all-pass coefficient stays small.
  StereoPair shortFraction = LessThan(d, C(kOneHalf));
  s.readPos = Select(shortFraction, Add(whole, one), whole);
  d = Select(shortFraction, Add(d, one), d);
  s.readPos = Select(LessOrEqual(s.ringLength, s.readPos), Sub(s.readPos, s.ringLength), s.readPos);
  s.tapWeight = Div(Sub(one, d), Add(d, one));
}

namespace {

// The ring has been written all round: every entry holds what was written there.
bool WholeRing(const DelayState& s) { return s.definedEntries == static_cast<uint32_t>(kDelayRingEntries); }

// Per lane, that lane of the entry the lane's read position names; until the ring has been
// written all round, an entry not written yet reads as zero, as in a cleared ring.
template <bool kWholeRing>
[[gnu::always_inline]] inline StereoPair ReadTap(const DelayState& s, const StereoPair* ring) {
  const uint32_t leftIndex = RingIndex(Lane0(s.readPos));
  const uint32_t rightIndex = RingIndex(Lane1(s.readPos));
  if constexpr (kWholeRing) return _mm_move_sd(ring[rightIndex], ring[leftIndex]);
  const StereoPair left = leftIndex < s.definedEntries ? ring[leftIndex] : Zero();
  const StereoPair right = rightIndex < s.definedEntries ? ring[rightIndex] : Zero();
  return _mm_move_sd(right, left);  // lane 0 from the left entry, lane 1 from the right one
}

// Stores one value at the write position (each lane into its own lane) and advances both
// positions by one entry.
template <bool kWholeRing>
[[gnu::always_inline]] inline void WriteAndAdvance(DelayState& s, StereoPair* ring, StereoPair value) {
  const uint32_t leftIndex = RingIndex(Lane0(s.writePos));
  const uint32_t rightIndex = RingIndex(Lane1(s.writePos));
  if constexpr (!kWholeRing) {
    // Each lane writes only its own half of an entry: the entries up to the higher of the two
    // are cleared first (at most the one being written, as the positions go).
    const uint32_t highest = leftIndex > rightIndex ? leftIndex : rightIndex;
    for (; s.definedEntries <= highest; ++s.definedEntries) ring[s.definedEntries] = Zero();
  }
  _mm_storel_pd(reinterpret_cast<double*>(&ring[leftIndex]), value);
  _mm_storeh_pd(reinterpret_cast<double*>(&ring[rightIndex]) + 1, value);
  s.writePos = Advance(s.writePos, s.ringLength);
  s.readPos = Advance(s.readPos, s.ringLength);
}

template <bool kWholeRing>
void RunDelay(Node* node, StereoPair in) {
  DelayState& s = StateOf<DelayState>(node);
  StereoPair x0 = ReadTap<kWholeRing>(s, Ring(node));
  WriteAndAdvance<kWholeRing>(s, Ring(node), in);
  StereoPair x1 = ReadTap<kWholeRing>(s, Ring(node));
  node->out = Add(Mul(Sub(x1, x0), s.tapWeight), x0);
}

template <bool kWholeRing>
void RunAllpassDelay(Node* node, StereoPair in) {
  DelayState& s = StateOf<DelayState>(node);
  StereoPair x = ReadTap<kWholeRing>(s, Ring(node));
  WriteAndAdvance<kWholeRing>(s, Ring(node), in);
  node->out = AllpassInterpolate(s, x);
}

template <bool kWholeRing>
void RunEchoDelay(Node* node, StereoPair in) {
  DelayState& s = StateOf<DelayState>(node);
  StereoPair y = AllpassInterpolate(s, ReadTap<kWholeRing>(s, Ring(node)));
  StereoPair v = Add(Mul(s.feedback, y), in);
  s.lowpass = Add(Mul(Sub(s.lowpass, v), s.damping), v);
  StereoPair written = (node->params[0] & kPingPongBit) != 0 ? SwapLanes(s.lowpass) : s.lowpass;
  WriteAndAdvance<kWholeRing>(s, Ring(node), written);
  node->out = Add(Mul(Sub(y, in), s.mix), in);
}

}  // namespace

void ComputeDelay(Engine& engine, Node* node) {
  StereoPair in = In(node, 0);
  if (IsControlTick(engine)) UpdateDelayTap(engine, node, false);
  if (WholeRing(StateOf<DelayState>(node))) {
    RunDelay<true>(node, in);
  } else {
    RunDelay<false>(node, in);
  }
}

void ProcessDelay(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeDelay); }

void ComputeAllpassDelay(Engine& engine, Node* node) {
  StereoPair in = In(node, 0);
  if (IsControlTick(engine)) UpdateDelayTap(engine, node, true);
  if (WholeRing(StateOf<DelayState>(node))) {
    RunAllpassDelay<true>(node, in);
  } else {
    RunAllpassDelay<false>(node, in);
  }
}

void ProcessAllpassDelay(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeAllpassDelay); }

void ComputeEchoDelay(Engine& engine, Node* node) {
  StereoPair in = In(node, 0);
  StereoPair feedback = In(node, 2);
  StereoPair damping = In(node, 3);
  StereoPair mix = In(node, 4);
  DelayState& s = StateOf<DelayState>(node);
  if (IsControlTick(engine)) {
    UpdateDelayTap(engine, node, true);
    s.damping = Clamp(damping, Zero(), C(kOne));
    s.feedback = Clamp(feedback, Zero(), C(kCeiling));
    s.mix = Clamp(mix, Zero(), C(kOne));
  }
  if (WholeRing(s)) {
    RunEchoDelay<true>(node, in);
  } else {
    RunEchoDelay<false>(node, in);
  }
}

void ProcessEchoDelay(Engine& engine, Node* node) { PullThenCompute(engine, node, 5, ComputeEchoDelay); }
