#include "units/filters.h"

#include "core/kernels.h"
#include "core/level_scale.h"
#include "core/node.h"

namespace {

constexpr int kBiquadSectionRoom = 2 * kMaxBiquadCount + 1;
constexpr int kStateVariableStageRoom = 2 * kMaxStateVariableCount + 1;

// The split points of the equalizer's one-pole chains, 2 sin(pi f / 44100) for 808.5 Hz and
// 4,593.75 Hz, as stored.
constexpr double kLowSplitCoefficient = 0.11512805391913457;
constexpr double kHighSplitCoefficient = 0.6428789306063232;

struct BiquadSection {
  StereoPair s1, s2;  // the two delays of a transposed direct form II section
};

struct BiquadState {
  // After a control tick all but a0 are divided by a0; a0 keeps its computed value.
  StereoPair b0, b1, b2, a0, a1, a2;
  BiquadSection section[kBiquadSectionRoom];
};

struct StateVariableStage {
  StereoPair low, high, band;  // the stage's three integrator outputs
};

struct StateVariableState {
  StereoPair frequency;  // F: integrator gain per pass
  StereoPair damping;    // D, within [0, ceiling]
  StateVariableStage stage[kStateVariableStageRoom];
};

struct OnePoleState {
  StereoPair inputGain;  // G = 1 - |c|
  StereoPair feedback;   // c, within [-1, 1]
  StereoPair last;       // y, the previous output
};

struct ThreeBandState {
  StereoPair lowGain, midGain, highGain;  // linear amplitudes
  StereoPair lowSplit;                    // cL, zero until the first control tick
  StereoPair low1, low2, low3, low4;
  StereoPair highSplit;                   // cH, zero until the first control tick
  StereoPair high1, high2, high3, high4;
  StereoPair delay1, delay2, delay3;      // the input one, two and three samples back
};

// Sections or stages a count field asks for: 2n, or one for n = 0. A field beyond the
// state's room is refused by the checker; the cap only keeps an unchecked Patch in bounds.
int CascadeLength(uint16_t word, int maxCount) {
  int count = (word >> kCascadeCountShift) & kCascadeCountMask;
  if (count > maxCount) count = maxCount;
  return count == 0 ? 1 : 2 * count;
}

// What the Cookbook's formulas for one mode are written in.
struct BiquadShape {
  StereoPair s;      // sine of w
  StereoPair k;      // cosine of w
  StereoPair alpha;  // s / 2Q
  StereoPair gainA;  // A, the square root of the linear gain (codes 6-8 only)
  StereoPair beta;   // sqrt(A) s / Q (codes 6-8 only)
};

using BiquadModeFn = void (*)(BiquadState&, const BiquadShape&);

// Codes 0-5 share a0 = 1 + alpha, a1 = -(k + k), a2 = 1 - alpha.
void CommonDenominator(BiquadState& f, const BiquadShape& m) {
  f.a0 = Add(C(kOne), m.alpha);
  f.a1 = Negate(Add(m.k, m.k));
  f.a2 = Sub(C(kOne), m.alpha);
}

void LowPass(BiquadState& f, const BiquadShape& m) {
  CommonDenominator(f, m);
  f.b0 = Mul(Sub(C(kOne), m.k), C(kOneHalf));
  f.b1 = Sub(C(kOne), m.k);
  f.b2 = f.b0;
}

void HighPass(BiquadState& f, const BiquadShape& m) {
  CommonDenominator(f, m);
  f.b0 = Mul(Add(m.k, C(kOne)), C(kOneHalf));
  f.b1 = Negate(Add(m.k, C(kOne)));
  f.b2 = f.b0;
}

void BandPass(BiquadState& f, const BiquadShape& m) {
  CommonDenominator(f, m);
  f.b0 = Mul(m.s, C(kOneHalf));
  f.b1 = Zero();
  f.b2 = Negate(Mul(m.s, C(kOneHalf)));
}

// Codes 3 and 5: the numerator is never set, so it stays at zero and the unit is silent.
void DenominatorOnly(BiquadState& f, const BiquadShape& m) { CommonDenominator(f, m); }

void Notch(BiquadState& f, const BiquadShape& m) {
  CommonDenominator(f, m);
  f.b0 = C(kOne);
  f.b1 = Negate(Add(m.k, m.k));
  f.b2 = C(kOne);
}

void Peaking(BiquadState& f, const BiquadShape& m) {
  StereoPair alphaTimesA = Mul(m.gainA, m.alpha);
  StereoPair alphaOverA = Div(m.alpha, m.gainA);
  f.b0 = Add(C(kOne), alphaTimesA);
  f.b1 = Negate(Add(m.k, m.k));
  f.b2 = Sub(C(kOne), alphaTimesA);
  f.a0 = Add(C(kOne), alphaOverA);
  f.a1 = Negate(Add(m.k, m.k));
  f.a2 = Sub(C(kOne), alphaOverA);
}

// -2 x y is written -(2 x y): under round-toward-zero both give the same bits.
void LowShelf(BiquadState& f, const BiquadShape& m) {
  StereoPair aMinus1 = Sub(m.gainA, C(kOne));
  StereoPair aPlus1 = Add(m.gainA, C(kOne));
  StereoPair u = Sub(aPlus1, Mul(aMinus1, m.k));
  StereoPair v = Add(aPlus1, Mul(aMinus1, m.k));
  f.b0 = Mul(m.gainA, Add(u, m.beta));
  f.b1 = Mul(Mul(C(kTwo), m.gainA), Sub(aMinus1, Mul(aPlus1, m.k)));
  f.b2 = Mul(m.gainA, Sub(u, m.beta));
  f.a0 = Add(v, m.beta);
  f.a1 = Negate(Mul(C(kTwo), Add(aMinus1, Mul(aPlus1, m.k))));
  f.a2 = Sub(v, m.beta);
}

void HighShelf(BiquadState& f, const BiquadShape& m) {
  StereoPair aMinus1 = Sub(m.gainA, C(kOne));
  StereoPair aPlus1 = Add(m.gainA, C(kOne));
  StereoPair u = Add(aPlus1, Mul(aMinus1, m.k));
  StereoPair v = Sub(aPlus1, Mul(aMinus1, m.k));
  f.b0 = Mul(m.gainA, Add(u, m.beta));
  f.b1 = Negate(Mul(Mul(C(kTwo), m.gainA), Add(aMinus1, Mul(aPlus1, m.k))));
  f.b2 = Mul(m.gainA, Sub(u, m.beta));
  f.a0 = Add(v, m.beta);
  f.a1 = Mul(C(kTwo), Sub(aMinus1, Mul(aPlus1, m.k)));
  f.a2 = Sub(v, m.beta);
}

// Indexed by mode code; codes 9-15 (refused by the checker) set nothing.
constexpr BiquadModeFn kBiquadModes[16] = {
    LowPass, HighPass, BandPass, DenominatorOnly, Notch, DenominatorOnly, Peaking, LowShelf, HighShelf,
};

void UpdateBiquadCoefficients(const Engine& engine, BiquadState& f, StereoPair cutoff, StereoPair resonance, StereoPair gain,
                              uint16_t word) {
  uint16_t mode = word & kFilterModeMask;
  StereoPair w = Mul(CutoffMapping(engine, cutoff, word), C(kPi));
  BiquadShape m;
  m.s = FastSine(w);
  m.k = FastSine(Add(w, C(kHalfPi)));
  StereoPair q = Exp2(Mul(resonance, C(kTen)));
  m.alpha = Div(m.s, Add(q, q));
  if (mode >= kBiquadPeaking && mode <= kBiquadHighShelf) {
    // The gain's level, halved: A is the square root of the linear gain.
    StereoPair level = Mul(Mul(Sub(gain, C(kUnityLevel)), C(kOneHalf)), C(kLevelUnitsPerControl));
    m.gainA = Exp2(Div(level, C(kLevelUnitsPerDoubling)));
    m.beta = Div(Mul(_mm_sqrt_pd(m.gainA), m.s), q);
  } else {
    m.gainA = Zero();
    m.beta = Zero();
  }
  if (BiquadModeFn set = kBiquadModes[mode]) set(f, m);
  StereoPair r = Div(C(kOne), f.a0);
  f.b0 = Mul(f.b0, r);
  f.b1 = Mul(f.b1, r);
  f.b2 = Mul(f.b2, r);
  f.a1 = Mul(f.a1, r);
  f.a2 = Mul(f.a2, r);
}

// One StateVariableFilter stage; both passes see the same input.
StereoPair RunStage(StateVariableStage& st, StereoPair x, StereoPair f, StereoPair d, uint16_t mix) {
  for (int pass = 0; pass < 2; ++pass) {
    st.low = Add(Mul(st.band, f), st.low);
    st.high = Sub(Sub(x, st.low), Mul(d, st.band));
    st.band = Add(Mul(st.high, f), st.band);
  }
  StereoPair y = Zero();
  if (mix & kMixLowPass) y = Add(y, st.low);
  if (mix & kMixHighPass) y = Add(y, st.high);
  if (mix & kMixBandPass) y = Add(y, st.band);
  if (mix & kMixMinusHighPass) y = Sub(y, st.high);
  return y;
}

// One of the equalizer's one-pole low-pass steps.
StereoPair Smooth(StereoPair target, StereoPair last, StereoPair coefficient) {
  return Add(Mul(Sub(target, last), coefficient), last);
}

}  // namespace

StereoPair CutoffMapping(const Engine& engine, StereoPair x, uint16_t word) {
  if (word & kVoiceCutoffBit) return Mul(engine.currentVoice->bentFrequency, C(kTwo));
  if (word & kSquaredCutoffBit) return Clamp(Mul(x, x), Zero(), C(kCeiling));
  // 2^(10 (x - 1)): every 0.1 of x is an octave, x = 1 reaches the ceiling.
  StereoPair e = Exp2(Mul(Sub(C(kOne), x), C(kTen)));
  return Min(Div(C(kOne), e), C(kCeiling));
}

void ComputeBiquad(Engine& engine, Node* node) {
  BiquadState& f = StateOf<BiquadState>(node);
  StereoPair in = In(node, 0);
  StereoPair cutoff = In(node, 1);
  StereoPair resonance = In(node, 2);
  StereoPair gain = In(node, 3);
  const uint16_t word = node->params[0];
  if (IsControlTick(engine)) UpdateBiquadCoefficients(engine, f, cutoff, resonance, gain, word);

  StereoPair x = in;
  const int sections = CascadeLength(word, kMaxBiquadCount);
  for (int i = 0; i < sections; ++i) {
    BiquadSection& sec = f.section[i];
    StereoPair y = Add(Mul(f.b0, x), sec.s1);
    sec.s1 = Add(Sub(Mul(f.b1, x), Mul(f.a1, y)), sec.s2);
    sec.s2 = Sub(Mul(f.b2, x), Mul(f.a2, y));
    x = y;
  }
  node->out = x;
}

void ProcessBiquad(Engine& engine, Node* node) { PullThenCompute(engine, node, 4, ComputeBiquad); }

void ComputeStateVariableFilter(Engine& engine, Node* node) {
  StateVariableState& f = StateOf<StateVariableState>(node);
  StereoPair in = In(node, 0);
  StereoPair cutoff = In(node, 1);
  StereoPair resonance = In(node, 2);
  const uint16_t word = node->params[0];
  if (IsControlTick(engine)) {
    f.frequency = CutoffMapping(engine, cutoff, word);
    // Two passes per sample: F = pi x the voice's frequency puts the cutoff near that frequency.
    if (word & kVoiceCutoffBit) f.frequency = Mul(f.frequency, C(kHalfPi));
    f.damping = Clamp(Sub(C(kOne), resonance), Zero(), C(kCeiling));
  }

  StereoPair x = in;
  const uint16_t mix = word & kFilterModeMask;
  const int stages = CascadeLength(word, kMaxStateVariableCount);
  for (int i = 0; i < stages; ++i) x = RunStage(f.stage[i], x, f.frequency, f.damping, mix);
  node->out = x;
}

void ProcessStateVariableFilter(Engine& engine, Node* node) { PullThenCompute(engine, node, 3, ComputeStateVariableFilter); }

void ComputeOnePole(Engine& engine, Node* node) {
  OnePoleState& f = StateOf<OnePoleState>(node);
  StereoPair in = In(node, 0);
  StereoPair coefficient = In(node, 1);
  if (IsControlTick(engine)) {
    f.feedback = Clamp(coefficient, C(kMinusOne), C(kOne));
    f.inputGain = Sub(C(kOne), Abs(f.feedback));
  }

  f.last = Add(Mul(f.inputGain, in), Mul(f.feedback, f.last));
  node->out = f.last;
}

void ProcessOnePole(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeOnePole); }

void ComputeThreeBandEqualizer(Engine& engine, Node* node) {
  ThreeBandState& f = StateOf<ThreeBandState>(node);
  StereoPair x = In(node, 0);
  StereoPair low = In(node, 1);
  StereoPair mid = In(node, 2);
  StereoPair high = In(node, 3);
  if (IsControlTick(engine)) {
    f.lowGain = LevelGain(low);
    f.midGain = LevelGain(mid);
    f.highGain = LevelGain(high);
    f.lowSplit = Splat(kLowSplitCoefficient);
    f.highSplit = Splat(kHighSplitCoefficient);
  }

  f.low1 = Smooth(x, f.low1, f.lowSplit);
  f.low2 = Smooth(f.low1, f.low2, f.lowSplit);
  f.low3 = Smooth(f.low2, f.low3, f.lowSplit);
  f.low4 = Smooth(f.low3, f.low4, f.lowSplit);
  f.high1 = Smooth(x, f.high1, f.highSplit);
  f.high2 = Smooth(f.high1, f.high2, f.highSplit);
  f.high3 = Smooth(f.high2, f.high3, f.highSplit);
  f.high4 = Smooth(f.high3, f.high4, f.highSplit);
  // Low band l4, mid band h4 - l4, high band the input three samples back minus h4.
  StereoPair lowAndMid = Add(Mul(Sub(f.high4, f.low4), f.midGain), Mul(f.lowGain, f.low4));
  node->out = Add(lowAndMid, Mul(Sub(f.delay3, f.high4), f.highGain));
  f.delay3 = f.delay2;
  f.delay2 = f.delay1;
  f.delay1 = x;
}

void ProcessThreeBandEqualizer(Engine& engine, Node* node) { PullThenCompute(engine, node, 4, ComputeThreeBandEqualizer); }

const char* CheckBiquadParams(const uint16_t* params) {
  if ((params[0] & kFilterModeMask) >= kBiquadModeCount) return "mode codes 9-15 have no response";
  if (((params[0] >> kCascadeCountShift) & kCascadeCountMask) > kMaxBiquadCount) {
    return "a count field above 6 asks for more than the 13 sections its state holds";
  }
  return nullptr;
}

const char* CheckStateVariableFilterParams(const uint16_t* params) {
  if (((params[0] >> kCascadeCountShift) & kCascadeCountMask) > kMaxStateVariableCount) {
    return "a count field above 4 asks for more than the 9 stages its state holds";
  }
  return nullptr;
}
