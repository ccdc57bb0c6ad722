#include "core/evaluation_plan.h"

#include <algorithm>
#include <vector>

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

namespace {

// What the walks learn of each Node's word (planSegmentShape). The first walk of a plan
// learns the first two for a planned Node's segment; the third is marked once, at start-up.
constexpr uint8_t kNeedsMemoStep = 1;  // its segment holds a call that may pull
constexpr uint8_t kCalledWhole = 2;    // its segment is left to the unit's own ProcessFn
constexpr uint8_t kRestampable = 4;    // a TableRender's private run may evaluate it
constexpr uint8_t kAlonePulled = 8;    // on no cycle, named by one input, not restampable
constexpr uint8_t kMarkedAtStartUp = kRestampable | kAlonePulled;

// Calls `visit` on every word reachable from word `w` through the Patch's links (voice
// templates included), each once.
template <class Visit>
void VisitWords(Engine& engine, uint32_t w, Visit visit) {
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
    visit(word, header);
    for (int i = 0; i < HeaderInputCount(header); ++i) {
      const uint32_t input = engine.patchWords[word + 1 + i];
      if (input >= engine.firstMonoWord || engine.planMarks[input] == pass) continue;
      engine.planMarks[input] = pass;
      stack[depth++] = input;
    }
  }
}

}  // namespace

void MarkRestampable(Engine& engine, uint32_t w) {
  uint32_t tableRenders = 0;
  VisitWords(engine, w, [&](uint32_t word, uint16_t header) {
    // Listed in the plan walk's frames, free scratch here (one entry per word at most).
    if (HeaderType(header) == kTableRenderType) engine.planFrames[tableRenders++].open = word;
  });
  for (uint32_t t = 0; t < tableRenders; ++t) {
    const uint32_t tableRender = engine.planFrames[t].open;
    VisitWords(engine, engine.patchWords[tableRender + 1],
               [&](uint32_t word, uint16_t) { engine.planSegmentShape[word] |= kRestampable; });
  }
}

void MarkAlonePulled(Engine& engine, uint32_t w) {
  const uint32_t wordCount = engine.firstMonoWord;
  if (w >= wordCount) return;
  std::vector<uint32_t> namedBy(wordCount, 0);
  std::vector<uint32_t> order(wordCount, 0);  // Tarjan's index, from 1; 0 while unvisited
  std::vector<uint32_t> low(wordCount, 0);
  std::vector<uint8_t> onStack(wordCount, 0);
  std::vector<uint8_t> onCycle(wordCount, 0);
  std::vector<uint32_t> component;
  struct Visit {
    uint32_t word;
    int next;
  };
  std::vector<Visit> visits;
  auto inputWord = [&](uint32_t word, int i) { return static_cast<uint32_t>(engine.patchWords[word + 1 + i]); };
  uint32_t counter = 0;
  auto enter = [&](uint32_t word) {
    order[word] = low[word] = ++counter;
    component.push_back(word);
    onStack[word] = 1;
    visits.push_back(Visit{word, 0});
    // A name across the shared and the per-voice graph stands for many pulls (every voice of
    // a template pulling one shared Node) or for a Node of whichever voice came last; only the
    // Instrument's template link, never pulled, names its voice root once.
    const uint16_t header = engine.patchWords[word];
    const int n = HeaderInputCount(header);
    for (int i = 0; i < n; ++i) {
      const uint32_t input = inputWord(word, i);
      if (input == word) onCycle[word] = 1;
      if (input >= wordCount) continue;
      const bool templateLink = HeaderType(header) == kInstrumentType && i == 0;
      const bool across = HeaderShared(header) != HeaderShared(engine.patchWords[input]);
      namedBy[input] += across && !templateLink ? 2 : 1;
    }
  };
  // Strongly connected components, depth first without recursion: a component of more than
  // one word, or a word that names itself, is a cycle.
  enter(w);
  while (!visits.empty()) {
    Visit& visit = visits.back();
    const uint32_t word = visit.word;
    if (visit.next < HeaderInputCount(engine.patchWords[word])) {
      const uint32_t input = inputWord(word, visit.next++);
      if (input >= wordCount) continue;
      if (order[input] == 0) {
        enter(input);
      } else if (onStack[input] != 0) {
        low[word] = std::min(low[word], order[input]);
      }
      continue;
    }
    visits.pop_back();
    if (!visits.empty()) low[visits.back().word] = std::min(low[visits.back().word], low[word]);
    if (low[word] != order[word]) continue;
    const bool cycle = component.back() != word;
    uint32_t member;
    do {
      member = component.back();
      component.pop_back();
      onStack[member] = 0;
      if (cycle) onCycle[member] = 1;
    } while (member != word);
  }
  for (uint32_t word = 0; word < wordCount; ++word) {
    uint8_t& shape = engine.planSegmentShape[word];
    if (order[word] != 0 && namedBy[word] <= 1 && onCycle[word] == 0 && (shape & kRestampable) == 0) {
      shape |= kAlonePulled;
    }
  }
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

// Calls in one segment from which its unit's own loop does better than the plan's one place
// of call: sixteen sleeping channel strips in a Sum cost half again as much from the plan.
constexpr uint32_t kCallsForAWholeCall = 4;

// The walk of the recursive pull from `root`, made twice: first to learn the shape of each
// segment (`emit` false), then to record the steps.
// - A segment without a call that may pull needs no memo step in front: nothing inside it can
//   meet the Node before it computes, so its memo test and stamp move to the compute step.
//   When the Node is already evaluated, its inputs are too, and their own memo tests skip them.
// - Nor does the segment of a Node pulled along this walk alone (MarkAlonePulled), calls or
//   not: it cannot be evaluated already when its segment starts, and no call in the segment
//   can reach it. Such a Node needs no memo test at all: it computes once for each computing
//   of its puller, and a plan runs at most once for each clock, since each plan root has one
//   caller that runs its plan only past a memo test of its own (the tick, a channel strip,
//   an Instrument for its voice); only a memo test would read the stamp.
// - A segment whose pulls find several units that pull their own and no planned segment (only
//   Constants or Nodes walked before besides) becomes one call of the unit's ProcessFn, which
//   makes the same pulls itself, each call from its own place, where the processor predicts
//   it best. Its puller still counts it as a planned segment, so that whole calls do not
//   climb the graph and turn plans back into recursion.
bool WalkPlan(Engine& engine, Node* root, Plan& plan, bool emit) {
  engine.planPass += 1;
  const uint32_t pass = engine.planPass;
  uint32_t* marks = engine.planMarks;
  uint8_t* shape = engine.planSegmentShape;
  PlanWalkFrame* frames = engine.planFrames;
  uint32_t depth = 0;
  uint32_t length = 0;
  uint32_t pullingCalls = 0;
  uint32_t quietDepth = 0;  // while non-zero, inside a segment called whole: its pulls add no step

  auto add = [&](const PlanStep& step) -> bool {
    if (!emit || quietDepth != 0) return true;
    if (length == plan.capacity) return false;
    plan.steps[length++] = step;
    return true;
  };
  // A pull found a call: counted for the segment it stands in.
  auto call = [&](Node* node, bool pulls) -> bool {
    if (pulls) pullingCalls += 1;
    if (depth > 0) frames[depth - 1].calls += 1;
    return add(PlanStep{node, node->process, 0});
  };
  // The call of a segment left to its unit: the unit's settled form where it has one and no
  // input's output can change once pulled. Memo-tested units evaluate once per sample, and a
  // sleeping strip changes nothing, except where a TableRender's private run may evaluate
  // them again; the pure readers and RandomValue, with no memo test, may answer each call
  // anew, as may a unit not named here. A mix of strips alone, such as the master mix, takes
  // the form that skips sleeping strips.
  auto wholeCall = [&](Node* node) -> ProcessFn {
    const UnitInfo& unit = engine.unitTable[node->type];
    if (unit.callSettled == nullptr) return node->process;
    bool stripsOnly = true;
    for (int i = 0; i < node->inputCount; ++i) {
      const Node* input = node->inputs[i];
      if (input == nullptr) return node->process;
      stripsOnly = stripsOnly && input->type == kChannelStripType;
      if (input->process == ProcessConstant) continue;
      if ((shape[input->wordIndex] & kRestampable) != 0) return node->process;
      const bool memoised = input->type == kChannelStripType || input->type == kInstrumentType ||
                            UnitFnsOf(engine, input).compute != nullptr;
      if (!memoised) return node->process;
    }
    return stripsOnly && unit.callOverStrips != nullptr ? unit.callOverStrips : unit.callSettled;
  };
  // One pull of `node`: a step for a unit that pulls its own, a new frame for a planned unit
  // not walked yet, nothing for a Constant or a planned unit already walked.
  auto pull = [&](Node* node) -> bool {
    if (node->process == ProcessConstant) return true;
    // A Node that a TableRender's private run may stamp with another clock in the middle of
    // a sample, between two pulls, counts as a call that may pull: a segment that meets one
    // keeps its memo step in front, since an input's memo test can no longer stand for it.
    const bool restampable = (shape[node->wordIndex] & kRestampable) != 0;
    if (restampable) pullingCalls += 1;
    const UnitFns fns = UnitFnsOf(engine, node);
    if (fns.compute == nullptr) return call(node, !PullsNothing(node->type));
    if (marks[node->wordIndex] == pass) {
      // Walked before: a memo hit, unless the Node may have been restamped in between; then
      // the pull is made as it is, memo test and all.
      if (!restampable) return true;
      return call(node, true);
    }
    marks[node->wordIndex] = pass;
    const bool alonePulled =
        (shape[node->wordIndex] & kAlonePulled) != 0 && (depth == 0 || frames[depth - 1].alonePulled);
    PlanWalkFrame frame{node, fns.compute, pullingCalls, 0, 0, 0, alonePulled};
    if (emit) {
      frame.open = kNoMemoStep;
      if (shape[node->wordIndex] & kCalledWhole) {
        if (!add(PlanStep{node, wholeCall(node), 0})) return false;
        quietDepth += 1;
      } else if (shape[node->wordIndex] & kNeedsMemoStep) {
        frame.open = length;
        if (!add(PlanStep{node, nullptr, 1})) return false;
      }
    }
    frames[depth++] = frame;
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
    const uint8_t segment = shape[node->wordIndex];
    if (!emit) {
      uint8_t learned = segment & kMarkedAtStartUp;
      // A Node pulled only along this walk is never found evaluated when its segment starts,
      // and lies on no cycle that a call could close: no memo step goes in front of it.
      if (pullingCalls > frame.open && !frame.alonePulled) learned |= kNeedsMemoStep;
      if (frame.calls >= kCallsForAWholeCall && frame.segments == 0) learned |= kCalledWhole;
      shape[node->wordIndex] = learned;
      if (depth > 0) frames[depth - 1].segments += 1;
    } else if (segment & kCalledWhole) {
      quietDepth -= 1;
    } else if (frame.alonePulled && frame.open == kNoMemoStep) {
      // Pulled along this walk alone: a memo test could never hit (see above).
      if (!add(PlanStep{node, frame.compute, 0})) return false;
    } else if (frame.open == kNoMemoStep || length == frame.open + 1) {
      // The memo test, the stamp and the compute in one step.
      if (frame.open != kNoMemoStep && quietDepth == 0) length -= 1;
      if (!add(PlanStep{node, frame.compute, 1})) return false;
    } else {
      if (!add(PlanStep{node, frame.compute, 0})) return false;
      if (quietDepth == 0) plan.steps[frame.open].skip = length - frame.open;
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
