#include "units/envelope.h"

#include "core/kernels.h"
#include "core/level_scale.h"
#include "core/node.h"

namespace {

constexpr int kBothLanes = 3;  // LaneBits of a mask set in lanes 0 and 1

struct EnvelopeState {
  StereoPair stage;       // a stage code, compared exactly (see below)
  StereoPair level;       // envelope value, 0 to 1
  StereoPair rate;        // linear step per sample of the current stage
  StereoPair expFactor;   // exponential multiplier per sample, 2^(-10 r)
  StereoPair decayState;  // exponential decay's distance factor, 1 down towards 0
  StereoPair gain;        // output gain (control ticks)
};

// Stage codes. Release is also the resting state after a release; Idle never triggered.
StereoPair AttackStage() { return C(kOneHalf); }
StereoPair DecayStage() { return C(kOne); }
StereoPair SustainStage() { return C(kTwo); }
StereoPair ReleaseStage() { return C(kTen); }

// r(t) = 1 / (max(t, 0)^3 x 418381.75 + 1): per-sample rate of a stage lasting time t.
StereoPair StageRate(StereoPair time) {
  StereoPair t = Max(time, Zero());
  StereoPair one = C(kOne);
  return Div(one, Add(Mul(Mul(Mul(t, t), t), C(kEnvelopeTimeScale)), one));
}

// The sample of an Envelope whose voice and decay bits are fixed at compile time. An input
// is read where its value is used: most samples need only the trigger and the gate.
template <bool kAddsVoiceTrigger, bool kAddsVoiceGate, bool kExponentialCurves>
void ComputeEnvelopeOf(Engine& engine, Node* node) {
  EnvelopeState& s = StateOf<EnvelopeState>(node);

  if (IsControlTick(engine)) {
    StereoPair outputLevel = In(node, 6);
    if (node->params[0] & kDecibelLevel) {
      s.gain = LevelGain(outputLevel);
    } else {
      s.gain = outputLevel;
    }
  }

  StereoPair one = C(kOne);
  StereoPair half = C(kOneHalf);

  // A trigger restarts the attack from 0, whatever the level.
  StereoPair trig = In(node, 0);
  if constexpr (kAddsVoiceTrigger) trig = Add(trig, engine.currentVoice->trigger);
  StereoPair triggered = LessOrEqual(half, trig);
  if (LaneBits(triggered) != 0) {
    s.stage = Select(triggered, AttackStage(), s.stage);
    s.level = AndNot(triggered, s.level);
    s.rate = Select(triggered, StageRate(In(node, 2)), s.rate);
  }

  // A low gate releases any stage up to Sustain: the linear release reaches 0 in the release
  // time from any level, the exponential one falls by 2^-10 in that time.
  StereoPair gate = In(node, 1);
  if constexpr (kAddsVoiceGate) gate = Add(gate, engine.currentVoice->gate);
  StereoPair gateLow = LessThan(gate, half);
  StereoPair releasing = And(gateLow, LessOrEqual(s.stage, SustainStage()));
  if (LaneBits(releasing) != 0) {
    StereoPair rr = StageRate(In(node, 5));
    s.stage = Select(releasing, ReleaseStage(), s.stage);
    s.rate = Select(releasing, Mul(s.level, rr), s.rate);
    s.expFactor = Select(releasing, Exp2(Mul(rr, C(kMinusTen))), s.expFactor);
  }
  if (LaneBits(gateLow) != 0) {
    StereoPair fallen;
    if constexpr (kExponentialCurves) {
      fallen = Mul(s.level, s.expFactor);
    } else {
      fallen = Max(Sub(s.level, s.rate), Zero());
    }
    s.level = Select(gateLow, fallen, s.level);
  }

  if (LaneBits(Equal(s.stage, SustainStage())) == kBothLanes) {
    // Both lanes hold: the sustain level follows input 4 live.
    s.level = Max(In(node, 4), Zero());
  } else {
    // A lane in Sustain keeps its level here while the other lane is not in Sustain.
    StereoPair decaying = Equal(s.stage, DecayStage());
    if (LaneBits(decaying) != 0) {
      StereoPair sustain = Max(In(node, 4), Zero());
      StereoPair decayed;
      if constexpr (kExponentialCurves) {
        s.decayState = Select(decaying, Mul(s.decayState, s.expFactor), s.decayState);
        decayed = Add(Mul(Sub(one, sustain), s.decayState), sustain);
      } else {
        decayed = Max(Sub(s.level, s.rate), sustain);
      }
      s.level = Select(decaying, decayed, s.level);
      StereoPair settled = And(decaying, LessOrEqual(s.level, Add(sustain, C(kTwoToMinus16))));
      s.stage = Select(settled, SustainStage(), s.stage);
    }
    // Runs after the decay step, so a lane reaching the peak decays from the next sample on.
    StereoPair attacking = Equal(s.stage, AttackStage());
    if (LaneBits(attacking) != 0) {
      s.level = Select(attacking, Min(Add(s.level, s.rate), one), s.level);
      StereoPair peaked = And(attacking, Equal(s.level, one));
      if (LaneBits(peaked) != 0) {
        StereoPair sustain = Max(In(node, 4), Zero());
        StereoPair rd = StageRate(In(node, 3));
        s.stage = Select(peaked, DecayStage(), s.stage);
        s.rate = Select(peaked, Mul(Sub(one, sustain), rd), s.rate);
        s.expFactor = Select(peaked, Exp2(Mul(rd, C(kMinusTen))), s.expFactor);
        s.decayState = Select(peaked, one, s.decayState);
      }
    }
  }

  node->activity = Or(Equal(s.stage, AttackStage()), LessThan(C(kTwoToMinus16), s.level));
  node->out = Mul(s.gain, s.level);
}

template <bool kAddsVoiceTrigger, bool kAddsVoiceGate, bool kExponentialCurves>
constexpr UnitFns kEnvelopeFns = {PullThen<ComputeEnvelopeOf<kAddsVoiceTrigger, kAddsVoiceGate, kExponentialCurves>, 7>,
                                  ComputeEnvelopeOf<kAddsVoiceTrigger, kAddsVoiceGate, kExponentialCurves>};

template <bool kAddsVoiceTrigger, bool kAddsVoiceGate>
UnitFns EnvelopeOfCurves(uint16_t word) {
  if (word & kExponential) return kEnvelopeFns<kAddsVoiceTrigger, kAddsVoiceGate, true>;
  return kEnvelopeFns<kAddsVoiceTrigger, kAddsVoiceGate, false>;
}

}  // namespace

UnitFns ChooseEnvelope(const uint16_t* params) {
  const uint16_t word = params[0];
  if (word & kVoiceTrigger) {
    return word & kVoiceGate ? EnvelopeOfCurves<true, true>(word) : EnvelopeOfCurves<true, false>(word);
  }
  return word & kVoiceGate ? EnvelopeOfCurves<false, true>(word) : EnvelopeOfCurves<false, false>(word);
}

void ProcessEnvelope(Engine& engine, Node* node) { ChooseEnvelope(node->params).process(engine, node); }
