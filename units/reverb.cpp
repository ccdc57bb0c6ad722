#include "units/reverb.h"

#include <cstdint>

#include "core/kernels.h"
#include "core/node.h"
#include "units/buffers.h"

namespace {

constexpr int kCombCount = 8;
constexpr int kLineCount = 12;  // the combs, then the all-passes
constexpr int kRegionEntries = 1640;  // one region per line: the longest lane length
static_assert(kLineCount * kRegionEntries * sizeof(StereoPair) == kTableMemoryBytes,
              "the twelve regions fill the buffer AllocateTableMemory allocates");

// Lane spread: one lane of every line is 23 entries longer, the right lane on even lines and
// the left lane on odd ones.
constexpr double kReverbSpread = 23.0;

// Base lengths in processing order (combs, then all-passes), as ConstantTable entries.
constexpr ConstantIndex kLineBaseLength[kLineCount] = {
    kReverbComb0Length,    kReverbComb1Length,    kReverbComb2Length,    kReverbComb3Length,
    kReverbComb4Length,    kReverbComb5Length,    kReverbComb6Length,    kReverbComb7Length,
    kReverbAllpass0Length, kReverbAllpass1Length, kReverbAllpass2Length, kReverbAllpass3Length,
};

struct ReverbState {
  StereoPair linePos[kLineCount];     // entry within the line's region, 0 <= pos < lane length
  StereoPair combState[kCombCount];   // what each comb wrote back last
  StereoPair dcInput;                 // the DC blocker's previous input
  // The DC blocker's output memory is the Node's `activity`.
};

// The line position of each lane as an index into the buffer. Positions are whole numbers
// below the lane length (at most one region), so the truncation is exact and stays inside.
inline int Entry(int line, double position) {
  return line * kRegionEntries + _mm_cvttsd_si32(_mm_set_sd(position));
}

}  // namespace

void ComputeReverb(Engine& /*engine*/, Node* node) {
  StereoPair in = In(node, 0);
  StereoPair level = In(node, 1);
  StereoPair room = In(node, 2);
  StereoPair dampingIn = In(node, 3);
  StereoPair mixIn = In(node, 4);
  StereoPair widthIn = In(node, 5);
  ReverbState& s = StateOf<ReverbState>(node);
  StereoPair* lines = static_cast<StereoPair*>(node->buffer);
  const StereoPair one = C(kOne);
  const StereoPair half = C(kOneHalf);

  // One mono feed, weighted per lane by that lane's level; a negative level feeds nothing.
  StereoPair monoIn = _mm_add_sd(in, SwapLanes(in));
  monoIn = _mm_unpacklo_pd(monoIn, monoIn);
  StereoPair feed = Mul(Max(Mul(Mul(level, level), level), Zero()), monoIn);
  StereoPair combFeedback = Add(Mul(Max(room, Zero()), C(kReverbRoomScale)), C(kReverbRoomOffset));
  StereoPair damping = Clamp(dampingIn, Zero(), one);
  const StereoPair allpassGain = C(kReverbAllpassGain);

  StereoPair spread = Pair(0.0, kReverbSpread);
  StereoPair a = Zero();
  // Unrolled: each line's kind, length and lane spread are then known where it is written.
#pragma GCC unroll 12
  for (int k = 0; k < kLineCount; ++k) {
    StereoPair& pos = s.linePos[k];
    double* left = reinterpret_cast<double*>(&lines[Entry(k, Lane0(pos))]);
    double* right = reinterpret_cast<double*>(&lines[Entry(k, Lane1(pos))]) + 1;
    StereoPair x = _mm_loadh_pd(_mm_load_sd(left), right);
    StereoPair written;
    if (k < kCombCount) {
      // The comb's output is the raw line value; what goes back is damped feed plus feedback.
      a = Add(a, x);
      StereoPair v = Add(Mul(x, combFeedback), feed);
      s.combState[k] = Add(Mul(Sub(s.combState[k], v), damping), v);
      written = s.combState[k];
    } else {
      written = Add(Mul(x, allpassGain), a);
      a = Sub(x, Mul(written, allpassGain));
    }
    _mm_storel_pd(left, written);
    _mm_storeh_pd(right, written);
    StereoPair laneLength = Add(C(kLineBaseLength[k]), spread);
    StereoPair next = Add(pos, one);
    pos = And(LessThan(next, laneLength), next);  // back to 0.0 at the lane's length
    spread = SwapLanes(spread);
  }

  StereoPair y = Add(Mul(node->activity, C(kDcBlockerPole)), Sub(a, s.dcInput));
  s.dcInput = a;
  node->activity = y;

  // Width: lane L of the width weights output lane L; 0 gives both lanes the mean, 1 keeps them.
  StereoPair width = Clamp(widthIn, Zero(), one);
  StereoPair wet = Add(Mul(Mul(Sub(one, width), half), SwapLanes(y)), Mul(Mul(Add(width, one), half), y));
  StereoPair mix = Clamp(mixIn, Zero(), one);
  node->out = Add(Mul(Sub(wet, in), mix), in);
}

void ProcessReverb(Engine& engine, Node* node) { PullThenCompute(engine, node, 6, ComputeReverb); }
