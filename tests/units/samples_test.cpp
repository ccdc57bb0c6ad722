// TableRender, BankWave, SamplePlayer and ReadTable: the private clock run, table reads at the
// edges of a table, playing out, loops, crossfades, and what the checker refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/memory.h"
#include "core/numerics.h"
#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"
#include "units/samples.h"
#include "tests/support/test_engine.h"
#include "core/unit_type.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
Engine& engine = *testEngine;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Exp2(0) is 1 - 2.9e-11, so a player at pitch 0 drifts this far from whole entries per sample.
constexpr double kRateTolerance = 1e-8;

std::vector<uint16_t> TableRenderParams(uint32_t entries) {
  const uint32_t parameter = entries << 12;
  return {static_cast<uint16_t>(parameter & 0xFFFF), static_cast<uint16_t>(parameter >> 16)};
}

// A TableRender of a counter that adds 1 at every evaluation: entries 1, 2, ..., count.
PatchBuilder::Ref RampTable(PatchBuilder& b, uint32_t count) {
  PatchBuilder::Ref counter = b.Reserve();
  b.Define(counter, kAddType, {counter, b.Constant(1.0f)});
  return b.Node(kTableRenderType, {counter}, TableRenderParams(count), true);
}

struct Player {
  float start = 0.0f;
  float pitch = 0.0f;      // 128ths
  float direction = 0.0f;  // below 0.5 forward
  float loopA = 0.0f;
  float loopB = 0.0f;
  float crossfade = 0.0f;
  bool loop = false;
};

PatchBuilder::Ref AddPlayer(PatchBuilder& b, PatchBuilder::Ref table, const Player& p) {
  return b.Node(kSamplePlayerType,
                {table, b.Constant(p.start), b.Constant(p.pitch), b.Constant(p.direction), b.Constant(p.loopA),
                 b.Constant(p.loopB), b.Constant(p.crossfade)},
                {static_cast<uint16_t>(p.loop ? kSamplePlayerLoopBit : 0)}, true);
}

Node* FindNode(const EngineHarness& h, uint32_t type) {
  for (uint32_t w = 0; w < h.patch().firstMonoWord; ++w) {
    Node* node = h.NodeAt(w);
    if (node != nullptr && node->type == type) return node;
  }
  return nullptr;
}

// One sample per tick, so that a test can look at the player between samples.
std::vector<uint8_t> SampleBySampleSong(uint32_t length) { return SilentSong(length, 1); }

double Position(Node* player) {
  const SamplePlayerState& s = StateOf<SamplePlayerState>(player);
  return Lane0(s.playPos) + Lane0(s.startOffset);
}

// ---- ReadTable ----

class ReadTableTest : public ::testing::Test {
 protected:
  // An exact-size table, so that a read outside it is caught; entry i holds (10 + i, 20 + i).
  std::vector<StereoPair> entries_ = {Pair(10, 20), Pair(11, 21), Pair(13, 24), Pair(17, 29)};
  SampleTable Table() { return SampleTable{Splat(static_cast<double>(entries_.size())), entries_.data()}; }
  RenderNumerics numerics_;
};

TEST_F(ReadTableTest, InterpolatesAndWraps) {
  struct Case {
    double p;
    double left, right;
  } cases[] = {
      {2.0, 13, 24},
      {2.25, (17.0 - 13.0) * 0.25 + 13.0, (29.0 - 24.0) * 0.25 + 24.0},
      {3.5, (10.0 - 17.0) * 0.5 + 17.0, (20.0 - 29.0) * 0.5 + 29.0},  // L - 0.5: last with entry 0
      {-1.0, 17, 29},                                                   // entry L - 1
      {-4.0, 10, 20},                                                   // -L: one correction up
      {4.0, 10, 20},                                                    // L: one correction down
      {5.5, (13.0 - 11.0) * 0.5 + 11.0, (24.0 - 21.0) * 0.5 + 21.0},  // within [L, 2L)
  };
  for (const Case& c : cases) {
    StereoPair v = ReadTable(Table(), Splat(c.p));
    EXPECT_EQ(Lane0(v), c.left) << "p = " << c.p;
    EXPECT_EQ(Lane1(v), c.right) << "p = " << c.p;
  }
  // Just above L - 1, p + 1.0 rounds to L: the following entry is entry 0, not one past the end.
  const double p = std::nextafter(3.0, 4.0), f = p - 3.0;
  EXPECT_EQ(Lane0(ReadTable(Table(), Splat(p))), (10.0 - 17.0) * f + 17.0);
  StereoPair v = ReadTable(Table(), Pair(1.0, 2.5));  // lanes read their own positions
  EXPECT_EQ(Lane0(v), 11.0);
  EXPECT_EQ(Lane1(v), (29.0 - 24.0) * 0.5 + 24.0);
}

// Entries whose index lies outside the table read 0.0 and the formula still applies.
TEST_F(ReadTableTest, OutsideTheTableReadsZero) {
  struct Case {
    double p;
    double left;  // expected left lane; NaN for not a number
  } cases[] = {
      {kNaN, kNaN},
      {std::numeric_limits<double>::infinity(), kNaN},   // f = inf - inf
      {-std::numeric_limits<double>::infinity(), kNaN},
      {12.5, (10.0 - 0.0) * 0.5 + 0.0},  // corrected once to 8.5: i0 outside, i1 wraps to 0
      {-9.5, (0.0 - 0.0) * 0.5 + 0.0},   // below -L: both indices outside
      {-4.5, (10.0 - 0.0) * 0.5 + 0.0},  // corrected once to -0.5: i0 outside, p + 1 in (-1, 0) reads entry 0
      {1e300, (10.0 - 0.0) * 0.0 + 0.0},  // i0 outside, i1 wraps to 0, f = 0
      {-1e300, 0.0},
  };
  for (const Case& c : cases) {
    double left = Lane0(ReadTable(Table(), Splat(c.p)));
    if (std::isnan(c.left)) {
      EXPECT_TRUE(std::isnan(left)) << "p = " << c.p;
    } else {
      EXPECT_EQ(left, c.left) << "p = " << c.p;
    }
  }
  // Each lane is inside or outside on its own.
  StereoPair v = ReadTable(Table(), Pair(-9.5, 1.0));
  EXPECT_EQ(Lane0(v), 0.0);
  EXPECT_EQ(Lane1(v), 21.0);
  v = ReadTable(Table(), Pair(2.5, kNaN));
  EXPECT_EQ(Lane0(v), (17.0 - 13.0) * 0.5 + 13.0);
  EXPECT_TRUE(std::isnan(Lane1(v)));
}

TEST_F(ReadTableTest, EmptyTableReadsZero) {
  for (double p : {0.0, 0.5, -1.0, kNaN, 1e300}) {
    for (SampleTable empty : {SampleTable{Zero(), nullptr}, SampleTable{Zero(), entries_.data()}}) {
      StereoPair v = ReadTable(empty, Splat(p));
      EXPECT_EQ(Lane0(v), 0.0) << "p = " << p;
      EXPECT_EQ(Lane1(v), 0.0) << "p = " << p;
    }
  }
}

// ---- TableRender ----

// A probe input: its output is the engine.sampleClock it was evaluated at and whether that was a
// control tick; it counts its evaluations.
int probeCalls = 0;
void ProcessProbe(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  probeCalls += 1;
  node->out = Pair(static_cast<double>(engine.sampleClock), IsControlTick(engine) ? 1.0 : 0.0);
}

class TableRenderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    probeCalls = 0;
    probe_ = static_cast<Node*>(AllocZeroed(engine, sizeof(Node)));
    probe_->process = ProcessProbe;
    render_ = static_cast<Node*>(AllocZeroed(engine, sizeof(Node)));
    render_->process = ProcessTableRender;
    render_->inputs[0] = probe_;
    render_->params = params_;
  }
  void TearDown() override {
    if (render_->buffer != nullptr) DeferFree(engine, render_->buffer);
    DeferFree(engine, render_);
    DeferFree(engine, probe_);
    FlushReleaseList(engine);
    engine.sampleClock = 0;
  }
  uint16_t params_[2] = {0, 0};
  Node* probe_ = nullptr;
  Node* render_ = nullptr;
};

// The entries are the input at engine.sampleClock c + 1 ... c + N, with control ticks where they fall;
// engine.sampleClock and the TableRender's stamp go back to c, the input keeps c + N.
TEST_F(TableRenderRun, RunsTheClockAheadPrivately) {
  params_[0] = 0x4000;
  engine.sampleClock = 14;
  render_->process(engine, render_);
  EXPECT_EQ(engine.sampleClock, 14u);
  EXPECT_EQ(render_->lastClock, 14u);
  EXPECT_EQ(probe_->lastClock, 18u);
  const SampleTable& table = TableOf(render_);
  ASSERT_EQ(Lane0(table.tableLength), 4.0);
  EXPECT_EQ(Lane1(table.tableLength), 4.0);
  EXPECT_EQ(table.tableData, render_->buffer);
  const double clocks[] = {15, 16, 17, 18}, ticks[] = {0, 0, 1, 0};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(Lane0(table.tableData[e]), clocks[e]) << "entry " << e;
    EXPECT_EQ(Lane1(table.tableData[e]), ticks[e]) << "entry " << e;
  }
  EXPECT_EQ(Lane0(render_->out), 0.0);
  EXPECT_EQ(Lane0(render_->activity), 1.0);
  EXPECT_EQ(Lane1(render_->activity), 1.0);
  // Rendered once: later evaluations never pull the input again.
  for (engine.sampleClock = 15; engine.sampleClock < 40; ++engine.sampleClock) render_->process(engine, render_);
  EXPECT_EQ(probeCalls, 4);
}

TEST_F(TableRenderRun, CountIsTheParameterShiftedBy12) {
  struct Case {
    uint16_t low, high;
    double entries;
  } cases[] = {{0x4000, 0, 4}, {0x4FFF, 0, 4}, {0x0FFF, 0, 0}, {0x0000, 0x0001, 16}, {0x1000, 0x0002, 33}};
  for (const Case& c : cases) {
    params_[0] = c.low;
    params_[1] = c.high;
    engine.sampleClock = 1;
    render_->activity = Zero();
    render_->lastClock = 0;
    if (render_->buffer != nullptr) DeferFree(engine, render_->buffer);
    FlushReleaseList(engine);
    render_->process(engine, render_);
    EXPECT_EQ(Lane0(TableOf(render_).tableLength), c.entries) << std::hex << c.high << c.low;
    EXPECT_EQ(engine.sampleClock, 1u);
    EXPECT_EQ(Lane0(render_->activity), 1.0) << "even an empty table counts as rendered";
  }
}

// In a whole graph: the TableRender's out stays 0.0 and an ActivityGate on it reads 1.0 from
// its first evaluation on.
TEST(TableRender, OutIsZeroAndActivityIsSet) {
  PatchBuilder b;
  PatchBuilder::Ref table = RampTable(b, 64);
  b.SetOutput(b.Node(kAddType, {table, b.Node(kActivityGateType, {table})}));
  EngineHarness h(b.Build(), SilentSong(256));
  for (StereoPair v : h.RunSamples(256)) {
    ASSERT_EQ(L(v), 1.0);
    ASSERT_EQ(R(v), 1.0);
  }
}

// ---- SamplePlayer ----

struct Render {
  std::vector<StereoPair> out;
  std::vector<double> positions;  // Q before each sample (after the first control tick)
  double rate = 0.0;               // entries per sample
};

// Plays a ramp table (entries 1 ... count) sample by sample.
Render PlayRamp(uint32_t count, const Player& p, uint32_t samples) {
  PatchBuilder b;
  b.SetOutput(AddPlayer(b, RampTable(b, count), p));
  EngineHarness h(b.Build(), SampleBySampleSong(samples));
  Node* player = FindNode(h, kSamplePlayerType);
  Render r;
  for (uint32_t k = 0; k < samples; ++k) {
    r.positions.push_back(Position(player));
    r.out.push_back(h.RunTicks(1)[0]);
  }
  r.rate = Lane0(StateOf<SamplePlayerState>(player).playRate);
  return r;
}

// Without a loop the player plays the entries from its start and falls silent for good at the
// first sample whose next position leaves the table.
TEST(SamplePlayer, PlaysOutForwardAndBackward) {
  struct Case {
    const char* name;
    uint32_t count;
    Player player;
    std::vector<double> heard;  // entries' values, then silence
  } cases[] = {
      {"forward from 0", 8, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"backward from entry 10", 16, {.start = 0.625f, .direction = 1.0f}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
      {"start 1.0 is the last entry", 8, {.start = 1.0f}, {8}},
      {"start below 0 is entry 0", 8, {.start = -3.0f, .direction = 0.49f}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"backward from 0", 8, {.direction = 0.5f}, {}},
      {"one octave up", 16, {.pitch = 12.0f / 128.0f}, {1, 3, 5, 7, 9, 11, 13, 15}},
      {"loop bit, start past the loop end", 16,
       {.start = 0.875f, .loopA = 0.25f, .loopB = 0.5f, .loop = true}, {15, 16}},
  };
  for (const Case& c : cases) {
    Render r = PlayRamp(c.count, c.player, 40);
    for (size_t k = 0; k < r.out.size(); ++k) {
      if (k < c.heard.size()) {
        // Exp2 near 1 is 6e-6 short of 2^x: an octave up falls 1.1e-5 entries behind per sample.
        EXPECT_NEAR(L(r.out[k]), c.heard[k], 1e-4) << c.name << ", sample " << k;
      } else {
        EXPECT_EQ(L(r.out[k]), 0.0) << c.name << ", sample " << k;
      }
      EXPECT_EQ(L(r.out[k]), R(r.out[k]));
    }
  }
}

// The position is held within [-1, tableLength], whatever the step; a position that is not a
// number plays NaN without reading outside the table.
TEST(SamplePlayer, HoldsThePositionWithinTheTable) {
  struct Case {
    const char* name;
    Player player;
    double position;  // Q after the first sample
  } cases[] = {
      {"far forward", {.pitch = 1.0f}, 16.0},
      {"far backward", {.start = 0.5f, .pitch = 1.0f, .direction = 1.0f}, -1.0},
      {"far forward into a loop", {.pitch = 1.0f, .loopA = 0.25f, .loopB = 0.5f, .loop = true}, 16.0},
  };
  for (const Case& c : cases) {
    Render r = PlayRamp(16, c.player, 3);
    EXPECT_EQ(r.positions[1], c.position) << c.name;
    EXPECT_EQ(r.positions[2], c.position) << c.name;
    EXPECT_EQ(L(r.out[1]), 0.0) << c.name;
  }

  PatchBuilder b;
  PatchBuilder::Ref nan = b.Node(kMultiplyType, {b.Constant(std::numeric_limits<float>::infinity()), b.Constant(0.0f)});
  PatchBuilder::Ref player =
      b.Node(kSamplePlayerType, {RampTable(b, 16), b.Constant(0.5f), nan, b.Constant(0.0f), b.Constant(0.25f),
                             b.Constant(0.75f), b.Constant(0.5f)},
             {kSamplePlayerLoopBit}, true);
  b.SetOutput(player);
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(64);
  EXPECT_EQ(L(out[0]), (9.0 - 3.0) * 1.0 + 3.0);  // entry 8 in the loop 4 ... 12, fully blended
  for (size_t k = 1; k < out.size(); ++k) EXPECT_TRUE(std::isnan(L(out[k]))) << "sample " << k;
}

TEST(SamplePlayer, LanesPlayOnTheirOwn) {
  PatchBuilder b;
  b.SetOutput(b.Node(kSamplePlayerType,
                     {RampTable(b, 16), b.Constant(0.0f, 0.5f), b.Constant(0.0f), b.Constant(0.0f, 1.0f),
                      b.Constant(0.0f), b.Constant(0.0f), b.Constant(0.0f)},
                     {0}, true));
  EngineHarness h(b.Build(), SilentSong(64));
  auto out = h.RunSamples(12);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(L(out[k]), 1 + k, kRateTolerance);
    EXPECT_NEAR(R(out[k]), 9 - k, kRateTolerance);
  }
  EXPECT_EQ(R(out[9]), 0.0);
}

// Start, loop points and fade length are captured on control ticks and clamped into the table.
TEST(SamplePlayer, CapturesOffsetsClampedIntoTheTable) {
  struct Case {
    Player player;
    double startOffset, loopStart, loopEnd, fadeLength;
  } cases[] = {
      {{.start = 1.0f, .loopA = 0.25f, .loopB = 0.75f}, 63, 16, 48, 1},
      {{.start = 0.5f, .loopA = 0.75f, .loopB = 0.25f, .crossfade = 1.0f}, 32, 16, 48, 16},
      {{.start = -2.0f, .loopA = 0.5f, .loopB = 0.5f, .crossfade = 1.0f}, 0, 32, 32, 1},
      {{.start = 2.0f, .loopA = 0.25f, .loopB = 0.75f, .crossfade = 5.0f}, 63, 16, 48, 16},
      {{.loopA = -1.0f, .loopB = 2.0f, .crossfade = 0.5f}, 0, 0, 63, 15.75},
      {{.loopA = 0.25f, .loopB = 0.75f, .crossfade = -1.0f}, 0, 16, 48, 1},
  };
  for (const Case& c : cases) {
    PatchBuilder b;
    b.SetOutput(AddPlayer(b, RampTable(b, 64), c.player));
    EngineHarness h(b.Build(), SilentSong(64));
    h.RunSamples(1);
    const SamplePlayerState& s = StateOf<SamplePlayerState>(FindNode(h, kSamplePlayerType));
    EXPECT_EQ(Lane0(s.startOffset), c.startOffset);
    EXPECT_EQ(Lane0(s.loopStart), c.loopStart);
    EXPECT_EQ(Lane0(s.loopEnd), c.loopEnd);
    EXPECT_EQ(Lane0(s.fadeLength), c.fadeLength);
    EXPECT_EQ(Lane0(s.table.tableLength), 64.0);
  }
}

TEST(SamplePlayer, LoopPointsInEitherOrderPlayTheSame) {
  Player forward = {.pitch = 0.03f, .loopA = 0.25f, .loopB = 0.75f, .crossfade = 0.3f, .loop = true};
  Player reversed = forward;
  reversed.loopA = 0.75f;
  reversed.loopB = 0.25f;
  Render a = PlayRamp(64, forward, 300), b = PlayRamp(64, reversed, 300);
  for (size_t k = 0; k < a.out.size(); ++k) ASSERT_EQ(L(a.out[k]), L(b.out[k])) << "sample " << k;
}

// Once a loop has been entered, passing its far end by o continues at restart + o: forward
// loopStart + fadeLength + o, backward loopEnd - fadeLength - o. Elsewhere the position moves
// by the rate.
TEST(SamplePlayer, PassingTheFarEndContinuesAtRestartPlusTheOvershoot) {
  struct Case {
    const char* name;
    Player player;
    double far, restart, dir;
  } cases[] = {
      {"forward", {.pitch = 0.03f, .loopA = 0.25f, .loopB = 0.75f, .crossfade = 0.25f, .loop = true}, 48, 20, 1},
      {"backward",
       {.start = 1.0f, .pitch = 0.03f, .direction = 1.0f, .loopA = 0.25f, .loopB = 0.75f, .crossfade = 0.25f,
        .loop = true},
       16, 44, -1},
      {"fade 1", {.pitch = 0.1f, .loopA = 0.25f, .loopB = 0.75f, .loop = true}, 48, 17, 1},
  };
  for (const Case& c : cases) {
    Render r = PlayRamp(64, c.player, 400);
    int wraps = 0;
    for (size_t k = 1; k + 1 < r.positions.size(); ++k) {
      const double q = r.positions[k], moved = q + c.dir * r.rate, next = r.positions[k + 1];
      const double overshoot = (moved - c.far) * c.dir;
      if (overshoot > 0) {
        wraps += 1;
        EXPECT_NEAR(next, c.restart + c.dir * overshoot, 1e-6) << c.name << ", sample " << k;
      } else {
        EXPECT_NEAR(next, moved, 1e-6) << c.name << ", sample " << k;
      }
    }
    EXPECT_GE(wraps, 5) << c.name;
  }
}

// On a ramp (entry i holds i + 1) with loop 16 ... 48 and a fade of 8 entries: the plain ramp
// until the position comes within 8 of the end, then a linear blend that arrives at the value
// at restart (entry 24, value 25) at the end; after the wrap the ramp goes on from there.
TEST(SamplePlayer, CrossfadeArrivesAtTheRestartValue) {
  Render r = PlayRamp(64, {.loopA = 0.25f, .loopB = 0.75f, .crossfade = 0.5f, .loop = true}, 200);
  int blended = 0;
  for (size_t k = 1; k < r.out.size(); ++k) {
    const double q = r.positions[k];
    const double weight = std::min(48.0 - q, 8.0) / 8.0;
    const double partner = 24.0 - (48.0 - q);
    const double expected = (q + 1.0 - (partner + 1.0)) * weight + (partner + 1.0);
    EXPECT_NEAR(L(r.out[k]), expected, 1e-6) << "sample " << k << ", position " << q;
    if (q > 40.5) blended += 1;
  }
  EXPECT_GE(blended, 20);
  // Just before the end the output has nearly reached the restart value.
  EXPECT_NEAR(L(r.out[47]), 27.0, 1e-6);
  EXPECT_NEAR(L(r.out[48]), 25.0, 1e-6);
}

// An empty table plays silence: an empty bank entry, an empty TableRender.
TEST(SamplePlayer, EmptyTablePlaysSilence) {
  for (bool loop : {false, true}) {
    PatchBuilder b;
    Player p = {.start = 0.5f, .loopA = 0.25f, .loopB = 0.75f, .crossfade = 1.0f, .loop = loop};
    PatchBuilder::Ref emptyRender = b.Node(kTableRenderType, {b.Constant(1.0f)}, {0x0FFF, 0}, true);
    PatchBuilder::Ref a = AddPlayer(b, b.Node(kBankWaveType, {}, {3}, true), p);
    PatchBuilder::Ref c = AddPlayer(b, emptyRender, p);
    b.SetOutput(b.Node(kAddType, {a, c}));
    EngineHarness h(b.Build(), SilentSong(128));
    for (StereoPair v : h.RunSamples(128)) {
      ASSERT_EQ(L(v), 0.0);
      ASSERT_EQ(R(v), 0.0);
    }
  }
}

// A BankWave exposes bank entry k: the player hears its samples, each twice.
TEST(SamplePlayer, PlaysABankWave) {
  std::vector<uint8_t> bank;
  auto chunk = [&bank](std::initializer_list<int16_t> samples) {
    const char tag[] = "data";
    bank.insert(bank.end(), tag, tag + 4);
    const uint32_t length = static_cast<uint32_t>(2 * samples.size());
    for (int k = 0; k < 4; ++k) bank.push_back(static_cast<uint8_t>(length >> (8 * k)));
    for (int16_t s : samples) {
      bank.push_back(static_cast<uint8_t>(s & 0xFF));
      bank.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    bank.push_back(0);
  };
  chunk({0x1000});
  chunk({0x4000, 0x2000, -0x4000});
  PatchBuilder b;
  b.SetOutput(AddPlayer(b, b.Node(kBankWaveType, {}, {1}, true), {}));
  EngineHarness h(b.Build(), SilentSong(64), bank);
  auto out = h.RunSamples(8);
  const double heard[] = {0.5, 0.5, 0.25, 0.25, -0.5, -0.5, 0.0, 0.0};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(L(out[k]), heard[k], 1e-6) << "sample " << k;
  EXPECT_EQ(L(out[6]), 0.0);
}

// ---- The checker ----

TEST(SampleChecks, RefusesWhatCannotRunSafely) {
  struct Case {
    const char* name;
    uint32_t tableType;  // what the SamplePlayer's table input is; 0 for a constant
    uint16_t bankIndex;
    const char* refusal;  // part of the message, or "" when the Patch is accepted
  } cases[] = {
      {"bank wave", kBankWaveType, 0, ""},
      {"last bank index", kBankWaveType, 511, ""},
      {"bank index 512", kBankWaveType, 512, "the bank index must be 0 to 511"},
      {"bank index 65535", kBankWaveType, 65535, "the bank index must be 0 to 511"},
      {"table render", kTableRenderType, 0, ""},
      {"sample player", kSamplePlayerType, 0, ""},
      {"constant", 0, 0, "its table input must be a TableRender, BankWave or SamplePlayer"},
      {"subtract", kSubtractType, 0, "its table input must be a TableRender, BankWave or SamplePlayer"},
  };
  for (const Case& c : cases) {
    PatchBuilder b;
    PatchBuilder::Ref source;
    PatchBuilder::Ref one = b.Constant(1.0f);
    switch (c.tableType) {
      case kBankWaveType: source = b.Node(kBankWaveType, {}, {c.bankIndex}, true); break;
      case kTableRenderType: source = b.Node(kTableRenderType, {one}, {0, 1}, true); break;
      case kSamplePlayerType: source = AddPlayer(b, b.Node(kBankWaveType, {}, {0}, true), {}); break;
      case kSubtractType: source = b.Node(kSubtractType, {one, one}); break;
      default: source = one;
    }
    b.SetOutput(AddPlayer(b, source, {}));
    const std::string error = CheckPatch(b.Build());
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
    }
  }
}

}  // namespace

namespace {

// A TableRender's private run passes every memo test below it: an Instrument there would run
// its voice loop again from inside that loop, so the checker refuses it, wherever the
// TableRender sits and however far down the Instrument is.
TEST(SampleChecks, RefusesATableRenderThatReachesAnInstrument) {
  struct Case {
    const char* name;
    int where;  // 0: shared, on the Instrument; 1: shared, through a strip; 2: inside the voice template; 3: none
    bool refused;
  } cases[] = {
      {"on the instrument", 0, true},
      {"through a channel strip", 1, true},
      {"in the voice template, on its own instrument", 2, true},
      {"in the voice template, on voice values only", 3, false},
  };
  for (const Case& c : cases) {
    PatchBuilder b;
    PatchBuilder::Ref zero = b.Constant(0.0f), one = b.Constant(1.0f);
    PatchBuilder::Ref instrument = b.Reserve();
    PatchBuilder::Ref velocity = b.Voice(kVelocityType, {one});
    PatchBuilder::Ref heard = velocity;
    if (c.where == 2) heard = b.Voice(kAddType, {velocity, instrument});
    PatchBuilder::Ref voiceTable = b.Voice(kTableRenderType, {heard}, {0, 1});
    PatchBuilder::Ref voice = b.Voice(kSamplePlayerType, {voiceTable, zero, zero, zero, zero, zero, zero}, {0});
    PatchBuilder::Ref made = b.Instrument(0, voice, zero, zero, zero);
    b.Define(instrument, kAddType, {made, zero});
    if (c.where == 0) b.SetOutput(b.Node(kTableRenderType, {instrument}, {0, 1}));
    if (c.where == 1) b.SetOutput(b.Node(kTableRenderType, {b.Strip(0)}, {0, 1}));
    const std::string error = CheckPatch(b.Build());
    if (c.refused) {
      EXPECT_NE(error.find("renders a subgraph that reaches the Instrument"), std::string::npos)
          << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.name;
    }
  }
}

}  // namespace
