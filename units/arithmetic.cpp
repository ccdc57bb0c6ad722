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

void ProcessMultiply(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  node->out = Mul(In(node, 0), In(node, 1));
}

// Inputs are evaluated last to first, so units that draw on the shared noise generator draw
// in that order; then they are added in the same order.
void ProcessSum(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  for (int i = node->inputCount - 1; i >= 0; --i) Evaluate(engine, node->inputs[i]);
  StereoPair total = Zero();
  for (int i = node->inputCount - 1; i >= 0; --i) total = Add(total, In(node, i));
  node->out = total;
}

void ProcessVoiceOutput(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 3);
  node->out = Mul(In(node, 0), In(node, 1));
  node->activity = NonZeroMask(In(node, 2));
}

void ProcessAdd(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  node->out = Add(In(node, 0), In(node, 1));
}

void ProcessSubtract(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  node->out = Sub(In(node, 0), In(node, 1));
}

void ProcessClip(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  StereoPair limit = Abs(In(node, 1));
  node->out = Max(Negate(limit), Min(limit, In(node, 0)));
}

void ProcessCrossfade(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 3);
  StereoPair first = In(node, 0);
  StereoPair second = In(node, 1);
  StereoPair position = In(node, 2);
  node->out = Add(Mul(Sub(second, first), position), first);
}

// The selector is 32 bits: the parameter word and the Patch word after it. With a single
// parameter word, the high half is the first word of whatever follows in the Patch.
void ProcessMonoSelect(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  Evaluate(engine, node->inputs[0]);
  StereoPair in = In(node, 0);
  bool right = (node->params[0] | node->params[1]) != 0;
  node->out = right ? _mm_unpackhi_pd(in, in) : _mm_unpacklo_pd(in, in);
}

void ProcessActivityGate(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  Node* watched = node->inputs[0];
  watched->process(engine, watched);
  node->out = And(NonZeroMask(watched->activity), C(kOne));
}

// The amount crosses lanes: the left output uses the amount's right lane and vice versa.
void ProcessStereoWidth(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  StereoPair in = In(node, 0);
  StereoPair amount = Clamp(In(node, 1), Zero(), C(kOne));
  StereoPair difference = Sub(SwapLanes(in), in);  // lane 0: R - L
  difference = _mm_unpacklo_pd(difference, difference);
  StereoPair crossed = Mul(SwapLanes(amount), difference);  // [w1 (R - L), w0 (R - L)]
  // Lane 1 subtracts: adding the negation is the same IEEE operation.
  node->out = Add(in, Xor(crossed, Pair(0.0, -0.0)));
}

void ProcessTrigger(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  TriggerState& s = StateOf<TriggerState>(node);
  Evaluate(engine, node->inputs[0]);
  StereoPair in = In(node, 0);
  StereoPair half = C(kOneHalf);
  StereoPair rising = And(Equal(s.latch, Zero()), LessOrEqual(half, in));
  StereoPair one = C(kOne);
  s.latch = Select(rising, one, s.latch);
  node->out = And(rising, one);
  s.latch = AndNot(LessThan(in, half), s.latch);
}

void ProcessNegate(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  Evaluate(engine, node->inputs[0]);
  node->out = Negate(In(node, 0));
}

void ProcessMaximum(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  EvaluateInputs(engine, node, 2);
  node->out = Max(In(node, 0), In(node, 1));
}
