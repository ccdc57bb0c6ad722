#include "units/arithmetic.h"

#include "core/kernels.h"
#include "core/node.h"

namespace {
struct TriggerState {
  StereoPair latch;  // 1.0 once fired, until the input falls below 0.5
};

// ActivityGate and VoiceOutput count a lane as set where it compares unequal to 0.0, so an
// all-ones mask (not a number) counts and both signed zeros do not.
StereoPair NonZeroMask(StereoPair v) { return NotEqual(v, Zero()); }
}  // namespace

void ComputeMultiply(Engine& /*engine*/, Node* node) {
  node->out = Mul(In(node, 0), In(node, 1));
}

void ProcessMultiply(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeMultiply); }

// Inputs are evaluated last to first, so units that draw on the shared noise generator draw
// in that order; then they are added in the same order.
void ComputeSum(Engine& /*engine*/, Node* node) {
  StereoPair total = Zero();
  for (int i = node->inputCount - 1; i >= 0; --i) total = Add(total, In(node, i));
  node->out = total;
}

void ProcessSum(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  for (int i = node->inputCount - 1; i >= 0; --i) Evaluate(engine, node->inputs[i]);
  ComputeSum(engine, node);
}

void ProcessSumOfSettledInputs(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  StereoPair total = Zero();
  for (int i = node->inputCount - 1; i >= 0; --i) {
    Evaluate(engine, node->inputs[i]);
    total = Add(total, In(node, i));
  }
  node->out = total;
}

void ComputeVoiceOutput(Engine& /*engine*/, Node* node) {
  node->out = Mul(In(node, 0), In(node, 1));
  node->activity = NonZeroMask(In(node, 2));
}

void ProcessVoiceOutput(Engine& engine, Node* node) { PullThenCompute(engine, node, 3, ComputeVoiceOutput); }

void ComputeAdd(Engine& /*engine*/, Node* node) {
  node->out = Add(In(node, 0), In(node, 1));
}

void ProcessAdd(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeAdd); }

void ComputeSubtract(Engine& /*engine*/, Node* node) {
  node->out = Sub(In(node, 0), In(node, 1));
}

void ProcessSubtract(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeSubtract); }

void ComputeClip(Engine& /*engine*/, Node* node) {
  StereoPair limit = Abs(In(node, 1));
  node->out = Max(Negate(limit), Min(limit, In(node, 0)));
}

void ProcessClip(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeClip); }

void ComputeCrossfade(Engine& /*engine*/, Node* node) {
  StereoPair first = In(node, 0);
  StereoPair second = In(node, 1);
  StereoPair position = In(node, 2);
  node->out = Add(Mul(Sub(second, first), position), first);
}

void ProcessCrossfade(Engine& engine, Node* node) { PullThenCompute(engine, node, 3, ComputeCrossfade); }

// The selector is 32 bits: the parameter word and the Patch word after it. With a single
// parameter word, the high half is the first word of whatever follows in the Patch.
void ComputeMonoSelect(Engine& /*engine*/, Node* node) {
  StereoPair in = In(node, 0);
  bool right = (node->params[0] | node->params[1]) != 0;
  node->out = right ? _mm_unpackhi_pd(in, in) : _mm_unpacklo_pd(in, in);
}

void ProcessMonoSelect(Engine& engine, Node* node) { PullThenCompute(engine, node, 1, ComputeMonoSelect); }

void ComputeActivityGate(Engine& /*engine*/, Node* node) {
  node->out = And(NonZeroMask(node->inputs[0]->activity), C(kOne));
}

void ProcessActivityGate(Engine& engine, Node* node) { PullThenCompute(engine, node, 1, ComputeActivityGate); }

// The amount crosses lanes: the left output uses the amount's right lane and vice versa.
void ComputeStereoWidth(Engine& /*engine*/, Node* node) {
  StereoPair in = In(node, 0);
  StereoPair amount = Clamp(In(node, 1), Zero(), C(kOne));
  StereoPair difference = Sub(SwapLanes(in), in);  // lane 0: R - L
  difference = _mm_unpacklo_pd(difference, difference);
  StereoPair crossed = Mul(SwapLanes(amount), difference);  // [w1 (R - L), w0 (R - L)]
  // Lane 1 subtracts: adding the negation is the same IEEE operation.
  node->out = Add(in, Xor(crossed, Pair(0.0, -0.0)));
}

void ProcessStereoWidth(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeStereoWidth); }

void ComputeTrigger(Engine& /*engine*/, Node* node) {
  TriggerState& s = StateOf<TriggerState>(node);
  StereoPair in = In(node, 0);
  StereoPair half = C(kOneHalf);
  StereoPair rising = And(Equal(s.latch, Zero()), LessOrEqual(half, in));
  StereoPair one = C(kOne);
  s.latch = Select(rising, one, s.latch);
  node->out = And(rising, one);
  s.latch = AndNot(LessThan(in, half), s.latch);
}

void ProcessTrigger(Engine& engine, Node* node) { PullThenCompute(engine, node, 1, ComputeTrigger); }

void ComputeNegate(Engine& /*engine*/, Node* node) {
  node->out = Negate(In(node, 0));
}

void ProcessNegate(Engine& engine, Node* node) { PullThenCompute(engine, node, 1, ComputeNegate); }

void ComputeMaximum(Engine& /*engine*/, Node* node) {
  node->out = Max(In(node, 0), In(node, 1));
}

void ProcessMaximum(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeMaximum); }
