#include "units/oscillators.h"

#include "core/kernels.h"
#include "core/node.h"

namespace {

constexpr int kBothLanes = 3;  // LaneBits of a mask set in lanes 0 and 1

struct OscillatorCopy {
  StereoPair phase;      // cycles; never wrapped, only its fractional part matters
  StereoPair lastPhase;  // wrapped phase of the previous sample, 0 <= p < 1
  StereoPair heldValue;  // random wave at the start of the current cycle
  StereoPair nextValue;  // random wave at the end of the current cycle
};

struct OscillatorState {
  StereoPair increment;            // base phase step, cycles per sample (control ticks)
  StereoPair frequencyModulation;  // cycles per sample added to every copy's step
  OscillatorCopy copies[kOscillatorCopies];
  StereoPair initialised;          // 0 until the first control tick's start-up step, then 1.0
};

bool NamesAWave(uint32_t code) {
  return code == kSineWave || code == kSawWave || code == kPulseWave || code == kTriangleWave ||
         code == kTrianglePairWave || code == kRandomWave;
}

// T(x): rising from -1 at 0 to +1 at w, falling back to -1 at 1.
StereoPair Triangle(StereoPair x, StereoPair w) {
  StereoPair one = C(kOne);
  StereoPair rising = Sub(Mul(Div(x, w), C(kTwo)), one);
  StereoPair falling = Sub(Mul(Div(Sub(one, x), Sub(one, w)), C(kTwo)), one);
  return Select(LessOrEqual(x, w), rising, falling);
}

// One copy's sample. Reads inputs 1 (phase offset) and 2 (shape) as already evaluated by the
// caller. For k > 0 it scales `increment` in place, so the caller must restore it after the
// last copy. Publishes the copy's phase wrap in the node's activity.
StereoPair WaveformGenerator(Engine& engine, Node* node, uint16_t word, int k) {
  OscillatorState& s = StateOf<OscillatorState>(node);
  OscillatorCopy& copy = s.copies[k];
  if (k > 0) s.increment = Mul(s.increment, C(kUnisonDetune));

  StereoPair offset = node->inputs[1]->out;
  StereoPair shape = node->inputs[2]->out;
  StereoPair shifted = Add(offset, copy.phase);
  StereoPair p = Sub(shifted, Floor(shifted));

  StereoPair wrap = LessThan(p, copy.lastPhase);
  node->activity = wrap;
  copy.lastPhase = p;

  // The wave of this sample uses the phase from before the step.
  StereoPair d = Add(s.frequencyModulation, s.increment);
  copy.phase = Add(copy.phase, d);

  StereoPair one = C(kOne);
  StereoPair w = Max(d, Min(Sub(one, d), shape));

  switch (word & kWaveformMask) {
    case kSineWave: {
      // One sine cycle squeezed into the first w0 of the period, silence after it.
      StereoPair w0 = Max(d, Min(one, shape));
      StereoPair sine = FastSine(Mul(Div(p, w0), C(kTwoPi)));
      return And(LessThan(p, w0), sine);
    }
    case kSawWave: {
      // A shape below one half flips the sign of the rising saw (so p = 0.5 gives -0.0).
      StereoPair rising = Sub(Add(p, p), one);
      return Select(LessOrEqual(C(kOneHalf), w), rising, Negate(rising));
    }
    case kPulseWave:
      return Select(LessThan(p, w), one, C(kMinusOne));
    case kTriangleWave:
      return Triangle(p, w);
    case kTrianglePairWave: {
      // q: the same copy's phase without the offset.
      StereoPair unshifted = Sub(p, offset);
      StereoPair q = Sub(unshifted, Floor(unshifted));
      return Add(Triangle(p, w), Triangle(q, w));
    }
    case kRandomWave: {
      if (LaneBits(wrap) != 0) {
        // One draw per copy and sample, whichever lanes wrapped; the others keep both values.
        copy.heldValue = Select(wrap, copy.nextValue, copy.heldValue);
        copy.nextValue = Select(wrap, NoiseSource(engine), copy.nextValue);
      }
      StereoPair ramp = Mul(Sub(one, FastSine(Add(Mul(p, C(kPi)), C(kHalfPi)))), C(kOneHalf));
      StereoPair glide = Add(Mul(ramp, Sub(copy.nextValue, copy.heldValue)), copy.heldValue);
      return Select(LessThan(p, shape), glide, copy.nextValue);
    }
    default:
      // Refused by the checker; silent rather than undefined if one gets through.
      return Zero();
  }
}

bool Uninitialised(const OscillatorState& s) { return LaneBits(Equal(s.initialised, Zero())) == kBothLanes; }

}  // namespace

void ProcessOscillator(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  OscillatorState& s = StateOf<OscillatorState>(node);
  EvaluateInputs(engine, node, 4);
  StereoPair rate = In(node, 0);
  StereoPair amplitude = In(node, 3);
  uint16_t word = node->params[0];

  if (IsControlTick(node)) {
    if (word & kTempoSync) {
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
      s.copies[0].nextValue = NoiseSource(engine);
    }
  }

  StereoPair v = WaveformGenerator(engine, node, word, 0);
  if (!(word & kBipolar)) {
    StereoPair half = C(kOneHalf);
    v = (word & kUnipolarNegative) ? Mul(Sub(v, C(kOne)), half) : Mul(Add(v, C(kOne)), half);
  }
  node->out = Mul(amplitude, v);
}

void ProcessUnisonOscillator(Engine& engine, Node* node) {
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
        for (OscillatorCopy& copy : s.copies) {
          StereoPair r = NoiseSource(engine);
          copy.nextValue = r;
          copy.phase = Abs(r);
        }
      }
    }
  }
  s.frequencyModulation = Mul(modulation, C(kOneHalf));

  // The checker refuses a stack size of 7; the clamp keeps the copies inside the state.
  int last = (word >> kStackSizeShift) & kStackSizeMask;
  if (last >= kOscillatorCopies) last = kOscillatorCopies - 1;
  StereoPair base = s.increment;
  StereoPair sum = Zero();
  for (int k = 0; k <= last; ++k) sum = Add(sum, WaveformGenerator(engine, node, word, k));
  s.increment = base;

  node->out = Mul(amplitude, sum);
}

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
