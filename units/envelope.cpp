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

}  // namespace

void ComputeEnvelope(Engine& engine, Node* node) {
  EnvelopeState& s = StateOf<EnvelopeState>(node);
  StereoPair trig = In(node, 0);
  StereoPair gate = In(node, 1);
  StereoPair attackTime = In(node, 2);
  StereoPair decayTime = In(node, 3);
  StereoPair sustainInput = In(node, 4);
  StereoPair releaseTime = In(node, 5);
  StereoPair outputLevel = In(node, 6);
  uint16_t word = node->params[0];
  bool exponential = (word & kExponential) != 0;

  if (IsControlTick(engine)) {
    if (word & kDecibelLevel) {
      s.gain = LevelGain(outputLevel);
    } else {
      s.gain = outputLevel;
    }
  }

  StereoPair one = C(kOne);
  StereoPair half = C(kOneHalf);

  // A trigger restarts the attack from 0, whatever the level.
  if (word & kVoiceTrigger) trig = Add(trig, engine.currentVoice->trigger);
  StereoPair triggered = LessOrEqual(half, trig);
  if (LaneBits(triggered) != 0) {
    s.stage = Select(triggered, AttackStage(), s.stage);
    s.level = AndNot(triggered, s.level);
    s.rate = Select(triggered, StageRate(attackTime), s.rate);
  }

  // A low gate releases any stage up to Sustain: the linear release reaches 0 in the release
  // time from any level, the exponential one falls by 2^-10 in that time.
  if (word & kVoiceGate) gate = Add(gate, engine.currentVoice->gate);
  StereoPair gateLow = LessThan(gate, half);
  StereoPair releasing = And(gateLow, LessOrEqual(s.stage, SustainStage()));
  if (LaneBits(releasing) != 0) {
    StereoPair rr = StageRate(releaseTime);
    s.stage = Select(releasing, ReleaseStage(), s.stage);
    s.rate = Select(releasing, Mul(s.level, rr), s.rate);
    s.expFactor = Select(releasing, Exp2(Mul(rr, C(kMinusTen))), s.expFactor);
  }
  if (LaneBits(gateLow) != 0) {
    StereoPair fallen = exponential ? Mul(s.level, s.expFactor) : Max(Sub(s.level, s.rate), Zero());
    s.level = Select(gateLow, fallen, s.level);
  }

  StereoPair sustain = Max(sustainInput, Zero());
  if (LaneBits(Equal(s.stage, SustainStage())) == kBothLanes) {
    // Both lanes hold: the sustain level follows input 4 live.
    s.level = sustain;
  } else {
    // A lane in Sustain keeps its level here while the other lane is not in Sustain.
    StereoPair decaying = Equal(s.stage, DecayStage());
    if (LaneBits(decaying) != 0) {
      StereoPair decayed;
      if (exponential) {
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
        StereoPair rd = StageRate(decayTime);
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

void ProcessEnvelope(Engine& engine, Node* node) { PullThenCompute(engine, node, 7, ComputeEnvelope); }
