#include "core/evaluation_plan.h"

#include "core/graph.h"
#include "core/node.h"
#include "core/unit_type.h"

namespace {

bool Planned(const UnitInfo& unit) { return unit.compute != nullptr || unit.choose != nullptr; }

// The inputs a planned unit pulls, in its order: 0 to n - 1, or for a unit of any input count
// (the Sum) every input, the last first.
int PulledInputs(const UnitInfo& unit, int inputCount) { return unit.inputs >= 0 ? unit.inputs : inputCount; }
int PulledInput(const UnitInfo& unit, int inputCount, int k) { return unit.inputs >= 0 ? k : inputCount - 1 - k; }

}  // namespace

UnitFns UnitFnsOf(const Engine& engine, const Node* node) {
  const UnitInfo& unit = engine.unitTable[node->type];
  if (unit.choose != nullptr) return unit.choose(node->params);
  return UnitFns{unit.process, unit.compute};
}

uint32_t PlanCapacity(const uint16_t* words, uint32_t firstMonoWord, const UnitInfo* unitTable, uint32_t w,
                      uint32_t* marks, uint32_t pass, uint32_t* stack) {
  // A planned node takes at most two steps and each of its pulls at most one more; a unit
  // that pulls its own takes one step per pull, counted by its puller.
  uint32_t capacity = 1;
  uint32_t depth = 0;
  if (w < firstMonoWord) {
    marks[w] = pass;
    stack[depth++] = w;
  }
  while (depth > 0) {
    const uint32_t word = stack[--depth];
    const uint16_t header = words[word];
    const UnitInfo& unit = unitTable[HeaderType(header)];
    if (!Planned(unit)) continue;
    const int n = HeaderInputCount(header);
    capacity += 2 + static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) {
      const uint32_t input = words[word + 1 + i];
      if (input >= firstMonoWord || marks[input] == pass) continue;
      marks[input] = pass;
      stack[depth++] = input;
    }
  }
  return capacity;
}

bool PatchHasUnit(Engine& engine, uint32_t w, uint32_t type) {
  engine.planPass += 1;
  const uint32_t pass = engine.planPass;
  uint32_t* stack = engine.planWordStack;
  uint32_t depth = 0;
  if (w < engine.firstMonoWord) {
    engine.planMarks[w] = pass;
    stack[depth++] = w;
  }
  while (depth > 0) {
    const uint32_t word = stack[--depth];
    const uint16_t header = engine.patchWords[word];
    if (HeaderType(header) == type) return true;
    for (int i = 0; i < HeaderInputCount(header); ++i) {
      const uint32_t input = engine.patchWords[word + 1 + i];
      if (input >= engine.firstMonoWord || engine.planMarks[input] == pass) continue;
      engine.planMarks[input] = pass;
      stack[depth++] = input;
    }
  }
  return false;
}

uint32_t PlanCapacity(Engine& engine, uint32_t w) {
  engine.planPass += 1;
  return PlanCapacity(engine.patchWords, engine.firstMonoWord, engine.unitTable, w, engine.planMarks,
                      engine.planPass, engine.planWordStack);
}

void DisablePlans(Engine& engine) {
  engine.plansDisabled = true;
  engine.rootPlan.length = 0;
}

namespace {

constexpr uint32_t kNoMemoStep = UINT32_MAX;

// ControllerInput and VoiceParameter neither pull nor look at a clock: their calls can be
// made anywhere in a segment.
bool PullsNothing(uint32_t type) {
  return type == kControllerInputType || (type >= kFirstVoiceParameterType && type <= kLastVoiceParameterType);
}

// The walk of the recursive pull from `root`, made twice: first to learn which segments hold
// a call that may pull (`emit` false; the answer goes to planNeedsOpen), then to record the
// steps. A segment without such a call needs no memo step in front: nothing inside it can meet
// the Node before it computes, so its memo test and stamp move to the compute step. When the
// Node is already evaluated, its inputs are too, and their own memo tests skip them.
bool WalkPlan(Engine& engine, Node* root, Plan& plan, bool emit) {
  engine.planPass += 1;
  const uint32_t pass = engine.planPass;
  uint32_t* marks = engine.planMarks;
  uint8_t* needsOpen = engine.planNeedsOpen;
  PlanWalkFrame* frames = engine.planFrames;
  uint32_t depth = 0;
  uint32_t length = 0;
  uint32_t pullingCalls = 0;

  auto add = [&](const PlanStep& step) -> bool {
    if (!emit) return true;
    if (length == plan.capacity) return false;
    plan.steps[length++] = step;
    return true;
  };
  // One pull of `node`: a step for a unit that pulls its own, a new frame for a planned unit
  // not walked yet, nothing for a Constant or a planned unit already walked.
  auto pull = [&](Node* node) -> bool {
    if (node->process == ProcessConstant) return true;
    const UnitFns fns = UnitFnsOf(engine, node);
    if (fns.compute == nullptr) {
      if (!PullsNothing(node->type)) pullingCalls += 1;
      return add(PlanStep{node, node->process, 0});
    }
    if (marks[node->wordIndex] == pass) {
      // Walked before: a memo hit, unless a TableRender's private run can stamp the Node with
      // another clock in between; then the pull is made as it is, memo test and all.
      if (!engine.planRepeatsPulls) return true;
      pullingCalls += 1;
      return add(PlanStep{node, node->process, 0});
    }
    marks[node->wordIndex] = pass;
    uint32_t open = pullingCalls;
    if (emit) {
      open = kNoMemoStep;
      if (needsOpen[node->wordIndex] != 0) {
        open = length;
        if (!add(PlanStep{node, nullptr, 1})) return false;
      }
    }
    frames[depth++] = PlanWalkFrame{node, fns.compute, open, 0};
    return true;
  };

  if (!pull(root)) return false;
  while (depth > 0) {
    PlanWalkFrame& frame = frames[depth - 1];
    Node* node = frame.node;
    const UnitInfo& unit = engine.unitTable[node->type];
    if (frame.next < PulledInputs(unit, node->inputCount)) {
      Node* input = node->inputs[PulledInput(unit, node->inputCount, frame.next)];
      frame.next += 1;
      if (input == nullptr || !pull(input)) return false;
      continue;
    }
    depth -= 1;
    if (!emit) {
      needsOpen[node->wordIndex] = engine.planRepeatsPulls || pullingCalls > frame.open;
    } else if (frame.open == kNoMemoStep || length == frame.open + 1) {
      // The memo test, the stamp and the compute in one step.
      if (frame.open != kNoMemoStep) length -= 1;
      if (!add(PlanStep{node, frame.compute, 1})) return false;
    } else {
      if (!add(PlanStep{node, frame.compute, 0})) return false;
      plan.steps[frame.open].skip = length - frame.open;
    }
  }
  plan.length = length;
  return true;
}

}  // namespace

bool BuildPlan(Engine& engine, Node* root, Plan& plan) {
  plan.length = 0;
  if (engine.plansDisabled) return false;
  if (!WalkPlan(engine, root, plan, false) || !WalkPlan(engine, root, plan, true)) {
    plan.length = 0;
    return false;
  }
  return true;
}
