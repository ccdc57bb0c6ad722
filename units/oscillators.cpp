#include "units/oscillators.h"

#include "core/kernels.h"
#include "core/node.h"

namespace {

constexpr int kBothLanes = 3;  // LaneBits of a mask set in lanes 0 and 1

// The copies' fields lie field by field (all phases, then all last phases...), so that the
// copy loop walks each array in step and neighbouring copies sit side by side.
struct OscillatorState {
  StereoPair increment;                        // base phase step, cycles per sample (control ticks)
  StereoPair initialised;                      // 0 until the first control tick's start-up step, then 1.0
  StereoPair phase[kOscillatorCopies];         // cycles; never wrapped, only its fractional part matters
  StereoPair lastPhase[kOscillatorCopies];     // wrapped phase of the previous sample, 0 <= p < 1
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
StereoPair CopySample(Engine& engine, OscillatorState& s, int k, const WaveConstants& c, StereoPair offset,
                      StereoPair shape, StereoPair d, StereoPair& wrap) {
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
void ProcessOscillatorOf(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  OscillatorState& s = StateOf<OscillatorState>(node);
  EvaluateInputs(engine, node, 4);
  StereoPair rate = In(node, 0);
  StereoPair amplitude = In(node, 3);

  if (IsControlTick(node)) {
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

template <uint32_t kWave>
void ProcessUnisonOscillatorOf(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  OscillatorState& s = StateOf<OscillatorState>(node);
  EvaluateInputs(engine, node, 6);
  StereoPair modulation = In(node, 0);
  StereoPair transpose = In(node, 3);
  StereoPair fineTune = In(node, 4);
  StereoPair amplitude = In(node, 5);
  uint16_t word = node->params[0];

  if (IsControlTick(node)) {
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

  // The checker refuses a stack size of 7; the clamp keeps the copies inside the state.
  int last = (word >> kStackSizeShift) & kStackSizeMask;
  if (last >= kOscillatorCopies) last = kOscillatorCopies - 1;
  WaveConstants c;
  StereoPair frequencyModulation = Mul(modulation, c.half);
  StereoPair offset = In(node, 1);
  StereoPair shape = In(node, 2);
  StereoPair detune = C(kUnisonDetune);
  // Each copy's step is about 7 cents below the one before it, a chain of products.
  StereoPair increment = s.increment;
  StereoPair sum = Zero();
  StereoPair wrap;
  for (int k = 0; k <= last; ++k) {
    if (k > 0) increment = Mul(increment, detune);
    StereoPair d = Add(frequencyModulation, increment);
    sum = Add(sum, CopySample<kWave>(engine, s, k, c, offset, shape, d, wrap));
  }
  // The node's activity is the last copy's wrap.
  node->activity = wrap;
  node->out = Mul(amplitude, sum);
}

template <uint32_t kWave>
ProcessFn OscillatorOfPolarity(uint16_t word) {
  if (word & kBipolar) return ProcessOscillatorOf<kWave, Polarity::kBipolar>;
  if (word & kUnipolarNegative) return ProcessOscillatorOf<kWave, Polarity::kUnipolarNegative>;
  return ProcessOscillatorOf<kWave, Polarity::kUnipolarPositive>;
}

}  // namespace

ProcessFn ChooseOscillator(const uint16_t* params) {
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

ProcessFn ChooseUnisonOscillator(const uint16_t* params) {
  switch (params[0] & kWaveformMask) {
    case kSineWave: return ProcessUnisonOscillatorOf<kSineWave>;
    case kSawWave: return ProcessUnisonOscillatorOf<kSawWave>;
    case kPulseWave: return ProcessUnisonOscillatorOf<kPulseWave>;
    case kTriangleWave: return ProcessUnisonOscillatorOf<kTriangleWave>;
    case kTrianglePairWave: return ProcessUnisonOscillatorOf<kTrianglePairWave>;
    case kRandomWave: return ProcessUnisonOscillatorOf<kRandomWave>;
    default: return ProcessUnisonOscillatorOf<kNoWave>;
  }
}

void ProcessOscillator(Engine& engine, Node* node) { ChooseOscillator(node->params)(engine, node); }

void ProcessUnisonOscillator(Engine& engine, Node* node) { ChooseUnisonOscillator(node->params)(engine, node); }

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
