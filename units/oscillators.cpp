#include "units/oscillators.h"

#include "core/kernels.h"
#include "core/node.h"

namespace {

constexpr int kBothLanes = 3;  // LaneBits of a mask set in lanes 0 and 1

// Phases are kept for eight copies so that the wide path reads and writes whole blocks of two
// copies; the eighth only ever stands still.
constexpr int kPaddedCopies = 8;

// The copies' fields lie field by field (all phases, then all last phases...), so that the
// copy loop walks each array in step and neighbouring copies sit side by side.
struct OscillatorState {
  StereoPair increment;                        // base phase step, cycles per sample (control ticks)
  StereoPair initialised;                      // 0 until the first control tick's start-up step, then 1.0
  StereoPair phase[kPaddedCopies];             // cycles; never wrapped, only its fractional part matters
  StereoPair lastPhase[kPaddedCopies];         // wrapped phase of the previous sample, 0 <= p < 1
  StereoPair heldValue[kOscillatorCopies];     // random wave at the start of the current cycle
  StereoPair nextValue[kOscillatorCopies];     // random wave at the end of the current cycle
};

// A code that names no wave: refused by the checker, silent rather than undefined if one gets through.
constexpr uint32_t kNoWave = 0xFF;

bool NamesAWave(uint32_t code) {
  return code == kSineWave || code == kSawWave || code == kPulseWave || code == kTriangleWave ||
         code == kTrianglePairWave || code == kRandomWave;
}

// The ConstantTable entries of the copy loop, read once per sample: the table is read
// through memory, and the loop's stores to the state would otherwise make the compiler
// read them again for every copy.
struct WaveConstants {
  StereoPair one = C(kOne);
  StereoPair two = C(kTwo);
  StereoPair half = C(kOneHalf);
  StereoPair minusOne = C(kMinusOne);
  StereoPair twoPi = C(kTwoPi);
  StereoPair pi = C(kPi);
  StereoPair halfPi = C(kHalfPi);
};

// T(x): rising from -1 at 0 to +1 at w, falling back to -1 at 1. Each lane divides only the
// side it keeps: rising and falling are the same steps on different operands.
StereoPair Triangle(const WaveConstants& c, StereoPair x, StereoPair w) {
  StereoPair rising = LessOrEqual(x, w);
  StereoPair ratio = Div(Select(rising, x, Sub(c.one, x)), Select(rising, w, Sub(c.one, w)));
  return Sub(Mul(ratio, c.two), c.one);
}

// One copy's sample at step d, given inputs 1 (phase offset) and 2 (shape); leaves its phase
// wrap in `wrap`. The wave of this sample uses the phase from before the step.
template <uint32_t kWave>
[[gnu::always_inline]] inline StereoPair CopySample(Engine& engine, OscillatorState& s, int k,
                                                    const WaveConstants& c, StereoPair offset, StereoPair shape,
                                                    StereoPair d, StereoPair& wrap) {
  StereoPair shifted = Add(offset, s.phase[k]);
  StereoPair p = Sub(shifted, Floor(shifted));
  wrap = LessThan(p, s.lastPhase[k]);
  s.lastPhase[k] = p;
  s.phase[k] = Add(s.phase[k], d);

  StereoPair w = Max(d, Min(Sub(c.one, d), shape));
  if constexpr (kWave == kSineWave) {
    // One sine cycle squeezed into the first w0 of the period, silence after it.
    StereoPair w0 = Max(d, Min(c.one, shape));
    StereoPair sine = FastSine(Mul(Div(p, w0), c.twoPi));
    return And(LessThan(p, w0), sine);
  } else if constexpr (kWave == kSawWave) {
    // A shape below one half flips the sign of the rising saw (so p = 0.5 gives -0.0).
    StereoPair rising = Sub(Add(p, p), c.one);
    return Select(LessOrEqual(c.half, w), rising, Negate(rising));
  } else if constexpr (kWave == kPulseWave) {
    return Select(LessThan(p, w), c.one, c.minusOne);
  } else if constexpr (kWave == kTriangleWave) {
    return Triangle(c, p, w);
  } else if constexpr (kWave == kTrianglePairWave) {
    // q: the same copy's phase without the offset.
    StereoPair unshifted = Sub(p, offset);
    StereoPair q = Sub(unshifted, Floor(unshifted));
    return Add(Triangle(c, p, w), Triangle(c, q, w));
  } else if constexpr (kWave == kRandomWave) {
    if (LaneBits(wrap) != 0) {
      // One draw per copy and sample, whichever lanes wrapped; the others keep both values.
      s.heldValue[k] = Select(wrap, s.nextValue[k], s.heldValue[k]);
      s.nextValue[k] = Select(wrap, NoiseSource(engine), s.nextValue[k]);
    }
    StereoPair ramp = Mul(Sub(c.one, FastSine(Add(Mul(p, c.pi), c.halfPi))), c.half);
    StereoPair glide = Add(Mul(ramp, Sub(s.nextValue[k], s.heldValue[k])), s.heldValue[k]);
    return Select(LessThan(p, shape), glide, s.nextValue[k]);
  } else {
    return Zero();
  }
}

bool Uninitialised(const OscillatorState& s) { return LaneBits(Equal(s.initialised, Zero())) == kBothLanes; }

// How the Oscillator maps its wave: left in -1...1, or moved into 0...1 or -1...0.
enum class Polarity { kBipolar, kUnipolarPositive, kUnipolarNegative };

template <uint32_t kWave, Polarity kPolarity>
void ComputeOscillatorOf(Engine& engine, Node* node) {
  OscillatorState& s = StateOf<OscillatorState>(node);
  StereoPair rate = In(node, 0);
  StereoPair amplitude = In(node, 3);

  if (IsControlTick(engine)) {
    if (node->params[0] & kTempoSync) {
      // Input 0.5 is one cycle per beat; each 1/128 a semitone.
      StereoPair semitones = Mul(Sub(rate, C(kOneHalf)), C(kOneTwentyEight));
      StereoPair cyclesPerBeat = Exp2(Mul(semitones, C(kOneTwelfth)));
      s.increment = Div(Mul(cyclesPerBeat, engine.tempoPair), Mul(C(kSixty), C(kSampleRate)));
    } else {
      // A steep power curve: input 1 gives 0.001 cycles per sample.
      StereoPair x = Max(rate, Zero());
      s.increment = Mul(Mul(Mul(Mul(Mul(x, x), x), x), x), C(kSlowRateScale));
    }
    if (Uninitialised(s)) {
      s.initialised = C(kOne);
      s.nextValue[0] = NoiseSource(engine);
    }
  }

  // The modulation oscillator has no frequency modulation: its step adds a zero to the base.
  WaveConstants c;
  StereoPair wrap;
  StereoPair d = Add(Zero(), s.increment);
  StereoPair v = CopySample<kWave>(engine, s, 0, c, In(node, 1), In(node, 2), d, wrap);
  node->activity = wrap;
  if constexpr (kPolarity == Polarity::kUnipolarPositive) v = Mul(Add(v, c.one), c.half);
  if constexpr (kPolarity == Polarity::kUnipolarNegative) v = Mul(Sub(v, c.one), c.half);
  node->out = Mul(amplitude, v);
}

// The voice oscillator's work before its copies: inputs, and on control ticks the base step
// and the start-up seeding. Leaves the per-sample inputs in the fields of `UnisonInputs`.
struct UnisonInputs {
  StereoPair modulation, offset, shape, amplitude;
};

[[gnu::always_inline]] inline UnisonInputs UnisonControl(Engine& engine, Node* node, OscillatorState& s) {
  UnisonInputs in;
  in.modulation = In(node, 0);
  StereoPair transpose = In(node, 3);
  StereoPair fineTune = In(node, 4);
  in.amplitude = In(node, 5);
  uint16_t word = node->params[0];

  if (IsControlTick(engine)) {
    if (word & kVoicePitch) {
      StereoPair semitones = Mul(Add(Mul(fineTune, C(kFineTuneScale)), transpose), C(kOneTwentyEight));
      s.increment = Mul(engine.currentVoice->bentFrequency, Exp2(Mul(semitones, C(kOneTwelfth))));
    } else {
      s.increment = Zero();
    }
    if (Uninitialised(s)) {
      s.initialised = C(kOne);
      // All seven copies are seeded whatever the stack size, so the noise sequence that
      // other units see does not depend on it.
      if (word & kRandomPhase) {
        for (int k = 0; k < kOscillatorCopies; ++k) {
          StereoPair r = NoiseSource(engine);
          s.nextValue[k] = r;
          s.phase[k] = Abs(r);
        }
      }
    }
  }

  in.offset = In(node, 1);
  in.shape = In(node, 2);
  return in;
}

// The copy loop for a stack of kCopies, one copy at a time (SSE2).
template <uint32_t kWave, int kCopies>
void ComputeUnisonOscillatorOf(Engine& engine, Node* node) {
  OscillatorState& s = StateOf<OscillatorState>(node);
  UnisonInputs in = UnisonControl(engine, node, s);
  WaveConstants c;
  StereoPair frequencyModulation = Mul(in.modulation, c.half);
  StereoPair detune = C(kUnisonDetune);
  // Each copy's step is about 7 cents below the one before it, a chain of products.
  StereoPair increment = s.increment;
  StereoPair sum = Zero();
  StereoPair wrap;
  for (int k = 0; k < kCopies; ++k) {
    if (k > 0) increment = Mul(increment, detune);
    StereoPair d = Add(frequencyModulation, increment);
    sum = Add(sum, CopySample<kWave>(engine, s, k, c, in.offset, in.shape, d, wrap));
  }
  // The node's activity is the last copy's wrap.
  node->activity = wrap;
  node->out = Mul(in.amplitude, sum);
}

// The wide path: blocks of two copies (AVX2, 4 doubles) through the same IEEE operations in
// the same order as CopySample, lane by lane, under the same MXCSR; no fused multiply-add.
// The code is written on GCC vector types and always inlined into the target-specific entry
// function below, so only that is compiled for AVX2. The random wave, with its draws in copy
// order, has none. Blocks of four copies on AVX-512F gave the same bytes and a faster copy
// loop, but the whole render of the piece ran about 4 % slower: the other units slowed down,
// as they do where the processor lowers its clock for 512-bit arithmetic.
#if !defined(_WIN32)
// (MinGW-w64 cannot align the stack for spilled AVX registers, so Windows keeps the SSE2 path.)
#define MARROWFEN_WIDE_COPIES 1
#if defined(__clang__)
// Clang checks the width of an assembly operand where a template is written, not where it is
// inlined into the AVX2 function: the whole wide path is compiled for AVX2.
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif

typedef double TwoCopies __attribute__((vector_size(32)));

// A comparison's result: all 64 bits set where it holds, as CMPPD leaves it.
template <class V>
using MaskOf = decltype(V{} < V{});

template <class V>
[[gnu::always_inline]] inline V Fill(double x) {
  V v;
  for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
  return v;
}
// Each copy's two lanes: left in the even doubles, right in the odd ones.
template <class V>
[[gnu::always_inline]] inline V FillPairs(StereoPair x) {
  static_assert(sizeof(V) == sizeof(TwoCopies), "a block holds two copies");
  return __builtin_shufflevector(x, x, 0, 1, 0, 1);
}
// The steps of a block's copies, in copy order, as one vector.
template <class V>
[[gnu::always_inline]] inline V JoinPairs(const StereoPair* pairs) {
  static_assert(sizeof(V) == sizeof(TwoCopies), "a block holds two copies");
  return __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
}
template <class V>
[[gnu::always_inline]] inline V LoadCopies(const StereoPair* first) {
  V v;
  __builtin_memcpy(&v, first, sizeof v);
  return v;
}
template <class V>
[[gnu::always_inline]] inline void StoreCopies(StereoPair* first, V v) {
  __builtin_memcpy(first, &v, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline V Bitwise(MaskOf<V> bits) { return reinterpret_cast<V>(bits); }
template <class V>
[[gnu::always_inline]] inline MaskOf<V> BitsOf(V v) { return reinterpret_cast<MaskOf<V>>(v); }
// MINPD and MAXPD: the second operand unless the comparison holds.
template <class V>
[[gnu::always_inline]] inline V MinOf(V a, V b) { return a < b ? a : b; }
template <class V>
[[gnu::always_inline]] inline V MaxOf(V a, V b) { return a > b ? a : b; }

// The ConstantTable entries and bit masks of the copy loop, widened.
template <class V>
struct WideConstants {
  // Always inlined: built outside the AVX2 function, it would run as SSE2 code between
  // 256-bit instructions, and the switches between the two cost more than the copies.
  [[gnu::always_inline]] WideConstants() {}
  V one = Fill<V>(Lane0(C(kOne)));
  V two = Fill<V>(Lane0(C(kTwo)));
  V half = Fill<V>(Lane0(C(kOneHalf)));
  V minusOne = Fill<V>(Lane0(C(kMinusOne)));
  V pi = Fill<V>(Lane0(C(kPi)));
  V twoPi = Fill<V>(Lane0(C(kTwoPi)));
  V fourOverPi = Fill<V>(Lane0(C(kFourOverPi)));
  V minusFourOverPiSquared = Fill<V>(Lane0(C(kMinusFourOverPiSquared)));
  V sineCorrection = Fill<V>(Lane0(C(kSineCorrection)));
  MaskOf<V> sign = BitsOf(Fill<V>(-0.0));
  MaskOf<V> oneBits = BitsOf(Fill<V>(1.0));
};

// Addition and multiplication with their operands in the written order (VEX encoded, for
// the wide path's blocks and its pairs alike): where both are not a number the result is the
// first one's, as in stereo.h's Add and Mul, whatever registers the compiler picks.
template <class V>
[[gnu::always_inline]] inline V AddOf(V a, V b) {
  V sum;
  __asm__("vaddpd %2, %1, %0" : "=x"(sum) : "x"(a), "xm"(b));
  return sum;
}
template <class V>
[[gnu::always_inline]] inline V MulOf(V a, V b) {
  V product;
  __asm__("vmulpd %2, %1, %0" : "=x"(product) : "x"(a), "xm"(b));
  return product;
}

// Floor of stereo.h, step by step.
template <class V>
[[gnu::always_inline]] inline V FloorOf(const WideConstants<V>& c, V x) {
  const V twoTo52 = Fill<V>(4503599627370496.0);
  V magnitude = Bitwise<V>(~c.sign & BitsOf(x));
  MaskOf<V> small = magnitude < twoTo52;
  V rounded = AddOf(magnitude, twoTo52) - twoTo52;
  rounded = rounded - Bitwise<V>((magnitude < rounded) & c.oneBits);
  V truncated = Bitwise<V>(BitsOf(rounded) | (BitsOf(x) & c.sign));
  V whole = small ? truncated : x;
  return whole - Bitwise<V>((x < whole) & c.oneBits);
}

// FastSine of kernels.cpp, step by step.
template <class V>
[[gnu::always_inline]] inline V FastSineOf(const WideConstants<V>& c, V v) {
  V r = v - MulOf(FloorOf(c, v / c.twoPi), c.twoPi);
  r = c.pi < r ? r - c.twoPi : r;
  V absR = Bitwise<V>(~c.sign & BitsOf(r));
  V y = AddOf(MulOf(absR, MulOf(r, c.minusFourOverPiSquared)), MulOf(r, c.fourOverPi));
  V absY = Bitwise<V>(~c.sign & BitsOf(y));
  return AddOf(MulOf(MulOf(absY, y) - y, c.sineCorrection), y);
}

template <class V>
[[gnu::always_inline]] inline V TriangleOf(const WideConstants<V>& c, V x, V w) {
  MaskOf<V> rising = x <= w;
  V ratio = (rising ? x : c.one - x) / (rising ? w : c.one - w);
  return MulOf(ratio, c.two) - c.one;
}

// CopySample's wave for a block of copies (every wave but the random one).
template <class V, uint32_t kWave>
[[gnu::always_inline]] inline V WaveOf(const WideConstants<V>& c, V p, V d, V offset, V shape) {
  V w = MaxOf(d, MinOf(c.one - d, shape));
  if constexpr (kWave == kSineWave) {
    V w0 = MaxOf(d, MinOf(c.one, shape));
    V sine = FastSineOf(c, MulOf(p / w0, c.twoPi));
    return Bitwise<V>((p < w0) & BitsOf(sine));
  } else if constexpr (kWave == kSawWave) {
    V rising = AddOf(p, p) - c.one;
    return c.half <= w ? rising : Bitwise<V>(BitsOf(rising) ^ c.sign);
  } else if constexpr (kWave == kPulseWave) {
    return p < w ? c.one : c.minusOne;
  } else if constexpr (kWave == kTriangleWave) {
    return TriangleOf(c, p, w);
  } else {
    static_assert(kWave == kTrianglePairWave, "the random wave has no wide path");
    V unshifted = p - offset;
    V q = unshifted - FloorOf(c, unshifted);
    return AddOf(TriangleOf(c, p, w), TriangleOf(c, q, w));
  }
}

// ComputeUnisonOscillatorOf with the copies in blocks, for a stack of kCopies: each block's
// steps continue the chain of products in copy order, and the waves are summed in copy order
// as they leave their block. Copies past the last step by zero in the last block. The count
// is fixed at compile time so that steps, waves and wraps move between blocks and pairs in
// registers, never through memory with mismatched widths.
template <class V, uint32_t kWave, int kCopies>
[[gnu::always_inline]] inline void ComputeUnisonBlocks(Engine& engine, Node* node) {
  constexpr int kPerBlock = sizeof(V) / sizeof(StereoPair);
  OscillatorState& s = StateOf<OscillatorState>(node);
  UnisonInputs in = UnisonControl(engine, node, s);

  StereoPair frequencyModulation = MulOf(in.modulation, C(kOneHalf));
  StereoPair detune = C(kUnisonDetune);
  StereoPair increment = s.increment;
  WideConstants<V> c;
  V offset = FillPairs<V>(in.offset);
  V shape = FillPairs<V>(in.shape);
  StereoPair sum = Zero();
  StereoPair wrap = Zero();
#pragma GCC unroll 4
  for (int first = 0; first < kCopies; first += kPerBlock) {
    StereoPair steps[kPerBlock];
#pragma GCC unroll 4
    for (int j = 0; j < kPerBlock; ++j) {
      steps[j] = Zero();
      if (first + j < kCopies) {
        if (first + j > 0) increment = MulOf(increment, detune);
        steps[j] = AddOf(frequencyModulation, increment);
      }
    }
    V d = JoinPairs<V>(steps);
    V phase = LoadCopies<V>(&s.phase[first]);
    V shifted = AddOf(offset, phase);
    V p = shifted - FloorOf(c, shifted);
    V wraps = Bitwise<V>(p < LoadCopies<V>(&s.lastPhase[first]));
    StoreCopies(&s.lastPhase[first], p);
    StoreCopies(&s.phase[first], AddOf(phase, d));
    V waves = WaveOf<V, kWave>(c, p, d, offset, shape);
#pragma GCC unroll 4
    for (int j = 0; j < kPerBlock; ++j) {
      if (first + j < kCopies) {
        sum = AddOf(sum, StereoPair{waves[2 * j], waves[2 * j + 1]});
        wrap = StereoPair{wraps[2 * j], wraps[2 * j + 1]};
      }
    }
  }
  node->activity = wrap;
  node->out = MulOf(in.amplitude, sum);
}

template <uint32_t kWave, int kCopies>
__attribute__((target("avx2"))) void ComputeUnisonOscillatorAvx2(Engine& engine, Node* node) {
  ComputeUnisonBlocks<TwoCopies, kWave, kCopies>(engine, node);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif

template <ProcessFn kCompute>
constexpr UnitFns kUnisonFns = {PullThen<kCompute, 6>, kCompute};

// The functions for a stack of `copies` (1 to 7) on `lanes`; the random wave, and a code that
// names no wave, keep the SSE2 loop on every path.
template <uint32_t kWave, int kCopies = 1>
UnitFns UnisonOscillatorOn(CopyLanes lanes, int copies) {
  if constexpr (kCopies < kOscillatorCopies) {
    if (copies > kCopies) return UnisonOscillatorOn<kWave, kCopies + 1>(lanes, copies);
  }
#if defined(MARROWFEN_WIDE_COPIES)
  if constexpr (kWave != kRandomWave && kWave != kNoWave) {
    if (lanes == CopyLanes::kAvx2) return kUnisonFns<ComputeUnisonOscillatorAvx2<kWave, kCopies>>;
  }
#endif
  return kUnisonFns<ComputeUnisonOscillatorOf<kWave, kCopies>>;
}

template <ProcessFn kCompute>
constexpr UnitFns kOscillatorFns = {PullThen<kCompute, 4>, kCompute};

template <uint32_t kWave>
UnitFns OscillatorOfPolarity(uint16_t word) {
  if (word & kBipolar) return kOscillatorFns<ComputeOscillatorOf<kWave, Polarity::kBipolar>>;
  if (word & kUnipolarNegative) return kOscillatorFns<ComputeOscillatorOf<kWave, Polarity::kUnipolarNegative>>;
  return kOscillatorFns<ComputeOscillatorOf<kWave, Polarity::kUnipolarPositive>>;
}

}  // namespace

UnitFns ChooseOscillator(const uint16_t* params) {
  switch (params[0] & kWaveformMask) {
    case kSineWave: return OscillatorOfPolarity<kSineWave>(params[0]);
    case kSawWave: return OscillatorOfPolarity<kSawWave>(params[0]);
    case kPulseWave: return OscillatorOfPolarity<kPulseWave>(params[0]);
    case kTriangleWave: return OscillatorOfPolarity<kTriangleWave>(params[0]);
    case kTrianglePairWave: return OscillatorOfPolarity<kTrianglePairWave>(params[0]);
    case kRandomWave: return OscillatorOfPolarity<kRandomWave>(params[0]);
    default: return OscillatorOfPolarity<kNoWave>(params[0]);
  }
}

bool CopyLanesSupported(CopyLanes lanes) {
#if defined(MARROWFEN_WIDE_COPIES)
  __builtin_cpu_init();  // the processor's features may be asked for before constructors have run
  if (lanes == CopyLanes::kAvx2) return __builtin_cpu_supports("avx2");
#endif
  return lanes == CopyLanes::kScalar;
}

UnitFns ChooseUnisonOscillatorOn(const uint16_t* params, CopyLanes lanes) {
  // The checker refuses a stack size of 7; the clamp keeps the copies inside the state.
  int copies = ((params[0] >> kStackSizeShift) & kStackSizeMask) + 1;
  if (copies > kOscillatorCopies) copies = kOscillatorCopies;
  switch (params[0] & kWaveformMask) {
    case kSineWave: return UnisonOscillatorOn<kSineWave>(lanes, copies);
    case kSawWave: return UnisonOscillatorOn<kSawWave>(lanes, copies);
    case kPulseWave: return UnisonOscillatorOn<kPulseWave>(lanes, copies);
    case kTriangleWave: return UnisonOscillatorOn<kTriangleWave>(lanes, copies);
    case kTrianglePairWave: return UnisonOscillatorOn<kTrianglePairWave>(lanes, copies);
    case kRandomWave: return UnisonOscillatorOn<kRandomWave>(lanes, copies);
    default: return UnisonOscillatorOn<kNoWave>(lanes, copies);
  }
}

// A single copy gains nothing from a block: half of it would be wasted.
UnitFns ChooseUnisonOscillator(const uint16_t* params) {
  int copies = ((params[0] >> kStackSizeShift) & kStackSizeMask) + 1;
  CopyLanes lanes = CopyLanes::kScalar;
  if (copies >= 2 && CopyLanesSupported(CopyLanes::kAvx2)) lanes = CopyLanes::kAvx2;
  return ChooseUnisonOscillatorOn(params, lanes);
}

void ProcessOscillator(Engine& engine, Node* node) { ChooseOscillator(node->params).process(engine, node); }

void ProcessUnisonOscillator(Engine& engine, Node* node) { ChooseUnisonOscillator(node->params).process(engine, node); }

const char* CheckOscillatorParams(const uint16_t* params) {
  if (!NamesAWave(params[0] & kWaveformMask)) return "waveform code names no wave (0, 1, 2, 3, 5 or 8)";
  return nullptr;
}

const char* CheckUnisonOscillatorParams(const uint16_t* params) {
  if (const char* wrong = CheckOscillatorParams(params)) return wrong;
  if (((params[0] >> kStackSizeShift) & kStackSizeMask) >= kOscillatorCopies) {
    return "stack size 7 asks for eight copies; a node holds seven";
  }
  return nullptr;
}
