#include "units/samples.h"

#include "core/kernels.h"
#include "core/memory.h"
#include "units/sample_bank.h"

namespace {
// Lane 0 of the entry at lane 0's index and lane 1 of the entry at lane 1's, where `inside`
// is set; 0.0 elsewhere. `index` holds whole numbers, and 0.0 where `inside` is clear.
StereoPair EntryLanes(const SampleTable& table, StereoPair index, StereoPair inside) {
  const int64_t left = _mm_cvttsd_si64(index);
  const int64_t right = _mm_cvttsd_si64(_mm_unpackhi_pd(index, index));
  return And(inside, _mm_move_sd(table.tableData[right], table.tableData[left]));
}
}  // namespace

StereoPair ReadTable(const SampleTable& table, StereoPair p) {
  const StereoPair length = table.tableLength;
  const double entries = Lane0(length);
  if (!(entries >= 1.0)) return Zero();
  // One correction each way: callers keep p within [-L, 2L).
  p = Select(LessThan(p, Zero()), Add(p, length), p);
  p = Select(LessOrEqual(length, p), Sub(p, length), p);
  const StereoPair i0 = Floor(p);
  const StereoPair f = Sub(p, i0);
  const StereoPair next = Add(p, C(kOne));
  const StereoPair count = Splat(entries);
  // The entry at p's integer part, 0.0 where that lies outside the table (a not-a-number
  // index fails both comparisons).
  const StereoPair inside = And(LessOrEqual(Zero(), i0), LessThan(i0, count));
  const StereoPair t0 = EntryLanes(table, And(inside, i0), inside);
  // The entry after it: entry 0 once next reaches the end, otherwise next's integer part
  // (truncated, so (-1, 0) gives entry 0); 0.0 where next lies below the table or is not a
  // number.
  const StereoPair atEnd = LessOrEqual(count, next);
  const StereoPair following = Or(atEnd, LessThan(C(kMinusOne), next));
  const StereoPair t1 = EntryLanes(table, AndNot(atEnd, And(following, next)), following);
  return Add(Mul(Sub(t1, t0), f), t0);
}

uint32_t TableRenderEntries(const uint16_t* params) {
  const uint32_t parameter = static_cast<uint32_t>(params[0]) | static_cast<uint32_t>(params[1]) << 16;
  return parameter >> kTableRenderCountShift;
}

// The whole table is rendered inside one sample: engine.sampleClock runs ahead privately through
// c + 1 ... c + N, so the subgraph does its control-tick work as it would in the main run,
// and is then set back. `activity` marks that the table exists.
void ProcessTableRender(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  if (AnyBitSet(node->activity)) return;
  node->activity = C(kOne);
  const uint32_t count = TableRenderEntries(node->params);
  auto* entries = static_cast<StereoPair*>(AllocZeroed(engine, size_t{count} * sizeof(StereoPair)));
  node->buffer = entries;  // released with the Node
  SampleTable& table = TableOf(node);
  table.tableLength = Splat(static_cast<double>(count));
  table.tableData = entries;
  const uint32_t clock = engine.sampleClock;
  Node* input = node->inputs[0];
  for (uint32_t e = 0; e < count; ++e) {
    engine.sampleClock += 1;
    node->lastClock = engine.sampleClock;  // a cycle back into this Node meets the memo test
    Evaluate(engine, input);
    entries[e] = input->out;
  }
  engine.sampleClock = clock;
  node->lastClock = clock;
}

const char* CheckBankWaveParams(const uint16_t* params) {
  return params[0] >= kSampleBankCapacity ? "the bank index must be 0 to 511" : nullptr;
}

// Repeated on every evaluation; the bank does not change after start-up. The checker refuses
// an index past the bank; should one get here anyway, it reads as an empty wave.
void ComputeBankWave(Engine& engine, Node* node) {
  const uint16_t index = node->params[0];
  SampleTable& table = TableOf(node);
  if (index >= kSampleBankCapacity) {
    table.tableLength = Zero();
    table.tableData = nullptr;
    return;
  }
  const SampleBankWave& wave = engine.sampleBank[index];
  table.tableLength = Splat(static_cast<double>(wave.waveLength));
  table.tableData = wave.waveData;
}

void ProcessBankWave(Engine& engine, Node* node) { PullThenCompute(engine, node, 0, ComputeBankWave); }

// Positions are absolute entries Q = playPos + startOffset. Once a lane has met the loop, the
// output crossfades over the last fadeLength entries before the far end towards the entries
// after the near end, and passing the far end continues at restart plus the overshoot. The
// position is held within [-1, tableLength]; outside the table the output is silent.
void ProcessSamplePlayer(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  Node* source = node->inputs[0];
  source->process(engine, source);
  for (int i = 1; i <= 6; ++i) Evaluate(engine, node->inputs[i]);
  const StereoPair start = In(node, 1);
  const StereoPair pitch = In(node, 2);  // 128ths: 128 x pitch semitones
  const StereoPair direction = In(node, 3);  // below 0.5 forward
  const StereoPair pointA = In(node, 4);
  const StereoPair pointB = In(node, 5);
  const StereoPair crossfade = In(node, 6);  // fraction of half the loop
  SamplePlayerState& s = StateOf<SamplePlayerState>(node);

  if (IsControlTick(engine)) {
    s.table = TableOf(source);
    const StereoPair length = s.table.tableLength;
    const StereoPair lastEntry = Sub(length, C(kOne));
    s.startOffset = Clamp(Mul(start, length), Zero(), lastEntry);
    const StereoPair a = Clamp(Mul(pointA, length), Zero(), lastEntry);
    const StereoPair b = Clamp(Mul(pointB, length), Zero(), lastEntry);
    s.loopStart = Min(a, b);
    s.loopEnd = Max(a, b);
    const StereoPair halfLoop = Mul(Sub(s.loopEnd, s.loopStart), C(kOneHalf));
    s.fadeLength = Max(Mul(Clamp(crossfade, Zero(), C(kOne)), halfLoop), C(kOne));
    s.playRate = Exp2(Mul(Mul(pitch, C(kOneTwentyEight)), C(kOneTwelfth)));
  }

  const StereoPair forward = LessThan(direction, C(kOneHalf));  // not a number: backward
  const StereoPair dir = Select(forward, C(kOne), C(kMinusOne));
  const StereoPair step = Mul(s.playRate, dir);
  const StereoPair q = Add(s.playPos, s.startOffset);
  const StereoPair v = ReadTable(s.table, q);
  StereoPair next = Add(q, step);
  StereoPair sample = v;
  if ((node->params[0] & kSamplePlayerLoopBit) != 0) {
    s.loopLatch = Or(s.loopLatch, And(LessOrEqual(s.loopStart, q), LessOrEqual(q, s.loopEnd)));
    if (AnyBitSet(s.loopLatch)) {
      // Both lanes are clamped into the loop; only latched lanes blend and wrap.
      const StereoPair latched = s.loopLatch;
      const StereoPair clamped = Max(s.loopStart, Min(s.loopEnd, q));
      const StereoPair far = Select(forward, s.loopEnd, s.loopStart);
      const StereoPair near = Select(forward, s.loopStart, s.loopEnd);
      const StereoPair restart = Add(near, Mul(dir, s.fadeLength));
      const StereoPair dist = Sub(far, clamped);
      const StereoPair partner = Sub(restart, dist);
      const StereoPair u = ReadTable(s.table, partner);
      const StereoPair weight = Div(Min(Abs(dist), s.fadeLength), s.fadeLength);
      const StereoPair blended = Add(Mul(Sub(v, u), weight), u);
      sample = Select(latched, blended, v);
      const StereoPair moved = Add(clamped, step);
      const StereoPair dist2 = Sub(far, moved);
      const StereoPair passed = And(latched, LessThan(Mul(dist2, dir), Zero()));
      next = Select(passed, Sub(restart, dist2), moved);
    }
  }
  next = Max(C(kMinusOne), Min(s.table.tableLength, next));
  const StereoPair outside = Or(LessThan(next, Zero()), LessOrEqual(s.table.tableLength, next));
  node->out = AndNot(outside, sample);
  s.playPos = Sub(next, s.startOffset);
}
