#include "units/shapers.h"

#include "core/kernels.h"
#include "core/level_scale.h"
#include "core/node.h"

namespace {

struct SaturatorState {
  StereoPair curve;  // k = 2d / (1 - d): 0 linear, up to about 849 at the drive limit
};

struct PanState {
  StereoPair gains;  // lane 0 the left lane's gain, lane 1 the right lane's
};

struct FollowerState {
  StereoPair attack;   // per-sample coefficient while rising
  StereoPair release;  // per-sample coefficient while falling or level
};

struct CompressorState {
  StereoPair attack;     // per-sample detector coefficient while rising
  StereoPair release;    // per-sample detector coefficient while falling or level
  StereoPair slope;      // S: output level units per input level unit on the active side
  StereoPair threshold;  // T, a level
  StereoPair detector;   // e, a level; starts at 0 (amplitude 1)
};

// Attack and release durations in samples for time inputs, floored so that N stays positive.
StereoPair AttackSamples(StereoPair time, StereoPair floor) {
  return Mul(Max(time, floor), C(kDynamicsTimeScale));
}
StereoPair ReleaseSamples(StereoPair time, StereoPair floor) {
  return Mul(Mul(Max(time, floor), C(kDynamicsTimeScale)), C(kTen));
}

}  // namespace

StereoPair LogLevel(StereoPair x) {
  return Mul(Log2(Add(Abs(x), C(kSilenceThreshold))), C(kSix));
}

StereoPair TimeCoefficient(StereoPair samples) {
  return Exp2(Mul(Div(C(kLnOneHundredth), samples), C(kLog2E)));
}

void ComputeSaturator(Engine& engine, Node* node) {
  SaturatorState& s = StateOf<SaturatorState>(node);
  StereoPair x = In(node, 0);
  StereoPair driveInput = In(node, 1);
  if (IsControlTick(engine)) {
    // The drive limit keeps 1 - d away from zero, so k stays finite.
    StereoPair drive = Clamp(driveInput, Negate(C(kCeiling)), C(kCeiling));
    s.curve = Div(Add(drive, drive), Sub(C(kOne), drive));
  }

  // (1 + k) x / (1 + k |x|) within [-1, 1]; beyond it the input comes out as it went in.
  StereoPair numerator = Mul(Add(s.curve, C(kOne)), x);
  StereoPair denominator = Add(Mul(Min(Abs(x), C(kOne)), s.curve), C(kOne));
  node->out = Div(numerator, denominator);
}

void ProcessSaturator(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeSaturator); }

// The position crosses lanes: the left gain comes from its lane 1, the right gain from lane 0.
void ComputeEqualPowerPan(Engine& engine, Node* node) {
  PanState& s = StateOf<PanState>(node);
  StereoPair in = In(node, 0);
  StereoPair positionInput = In(node, 1);
  if (IsControlTick(engine)) {
    StereoPair position = Clamp(positionInput, Zero(), C(kOne));
    StereoPair towardsLeft = Sub(C(kOne), position);
    // [1 - p1, p0]
    StereoPair squares = _mm_shuffle_pd(towardsLeft, position, 0b01);
    s.gains = _mm_sqrt_pd(squares);
  }

  node->out = Mul(in, s.gains);
}

void ProcessEqualPowerPan(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeEqualPowerPan); }

// The followed value is the Node's out itself.
void ComputeEnvelopeFollower(Engine& engine, Node* node) {
  FollowerState& s = StateOf<FollowerState>(node);
  StereoPair in = In(node, 0);
  StereoPair attackTime = In(node, 1);
  StereoPair releaseTime = In(node, 2);
  if (IsControlTick(engine)) {
    s.attack = TimeCoefficient(AttackSamples(attackTime, C(kSlowRateScale)));
    s.release = TimeCoefficient(ReleaseSamples(releaseTime, C(kSlowRateScale)));
  }

  StereoPair target = Abs(in);
  StereoPair last = node->out;
  StereoPair coefficient = Select(LessThan(last, target), s.attack, s.release);
  node->out = Add(Mul(coefficient, Sub(last, target)), target);
}

void ProcessEnvelopeFollower(Engine& engine, Node* node) { PullThenCompute(engine, node, 3, ComputeEnvelopeFollower); }

// Both lanes are computed together and chosen by masks; Exp2 runs only when a lane needs it.
void ComputeCompressor(Engine& engine, Node* node) {
  CompressorState& s = StateOf<CompressorState>(node);
  StereoPair in = In(node, 0);
  StereoPair detectorSignal = In(node, 1);
  StereoPair thresholdInput = In(node, 2);
  StereoPair slopeInput = In(node, 3);
  StereoPair attackTime = In(node, 4);
  StereoPair releaseTime = In(node, 5);
  if (IsControlTick(engine)) {
    s.attack = TimeCoefficient(AttackSamples(attackTime, C(kSilenceThreshold)));
    s.release = TimeCoefficient(ReleaseSamples(releaseTime, C(kSilenceThreshold)));
    s.slope = Exp2(Mul(slopeInput, C(kSix)));
    s.threshold = ControlLevel(thresholdInput);
  }

  StereoPair level = LogLevel(detectorSignal);
  StereoPair coefficient = Select(LessThan(s.detector, level), s.attack, s.release);
  s.detector = Add(Mul(coefficient, Sub(s.detector, level)), level);
  StereoPair over = Sub(s.detector, s.threshold);
  // Active where "above the threshold" and "compressing (S <= 1)" are both true or both false.
  StereoPair above = LessThan(Zero(), over);
  StereoPair compressing = LessOrEqual(s.slope, C(kOne));
  StereoPair active = Xor(Xor(above, compressing), AllOnesMask());
  StereoPair gain = C(kOne);
  if (LaneBits(active) != 0) {
    StereoPair g = Exp2(Div(Mul(Sub(s.slope, C(kOne)), over), C(kSix)));
    gain = Select(active, g, gain);
  }
  node->out = Mul(in, gain);
}

void ProcessCompressor(Engine& engine, Node* node) { PullThenCompute(engine, node, 6, ComputeCompressor); }
