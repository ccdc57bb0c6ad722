#include "sequencer/channel_strip.h"

#include "core/evaluation_plan.h"
#include "core/kernels.h"
#include "core/memory.h"
#include "core/node.h"
#include "units/arithmetic.h"

void WakeChannelStrip(Node* strip) {
  ChannelStripState& s = StateOf<ChannelStripState>(strip);
  s.awake = AllOnesMask();
  s.level = C(kOneEighth);
}

// No memo test of its own: asleep it returns at once and keeps its last output; awake it
// forms its output with Multiply (memo test included) and smooths the level on every call.
void ProcessChannelStrip(Engine& engine, Node* node) {
  ChannelStripState& s = StateOf<ChannelStripState>(node);
  if (AllBitsClear(s.awake)) return;
  if (s.planned != 0 && !engine.plansDisabled) {
    // Multiply's ProcessFn with the pulls of its inputs run from their plans.
    if (!AlreadyEvaluated(engine, node)) {
      RunPlan(engine, s.inputPlans[0]);
      RunPlan(engine, s.inputPlans[1]);
      ComputeMultiply(engine, node);
    }
  } else {
    ProcessMultiply(engine, node);
  }
  StereoPair magnitude = Abs(node->out);
  s.level = Add(Mul(Sub(s.level, magnitude), C(kStripSmoothing)), magnitude);
  s.awake = LessThan(C(kSilenceThreshold), s.level);
}

void ProcessMixOfStrips(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  StereoPair total = Zero();
  for (int i = node->inputCount - 1; i >= 0; --i) {
    Node* strip = node->inputs[i];
    if (!AllBitsClear(StateOf<ChannelStripState>(strip).awake)) ProcessChannelStrip(engine, strip);
    total = Add(total, strip->out);
  }
  node->out = total;
}

void PlanChannelStrip(Engine& engine, Node* strip) {
  ChannelStripState& s = StateOf<ChannelStripState>(strip);
  uint32_t capacity[2];
  for (int i = 0; i < 2; ++i) capacity[i] = PlanCapacity(engine, engine.patchWords[strip->wordIndex + 1 + i]);
  auto* steps = static_cast<PlanStep*>(AllocZeroed(engine, sizeof(PlanStep) * (capacity[0] + capacity[1])));
  strip->buffer = steps;  // released with the Node
  s.inputPlans[0] = Plan{steps, 0, capacity[0]};
  s.inputPlans[1] = Plan{steps + capacity[0], 0, capacity[1]};
  s.planned = BuildPlan(engine, strip->inputs[0], s.inputPlans[0]) &&
              BuildPlan(engine, strip->inputs[1], s.inputPlans[1]);
}
