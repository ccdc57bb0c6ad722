// The ConstantTable's stored values and the five kernels, checked against exact values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/kernels.h"
#include "core/numerics.h"
#include "core/stereo.h"
#include "tests/support/test_engine.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
// One Engine is shared by every test in this file, so KernelTest::SetUp resets its noise seeds and
// tempo before each test, and results do not depend on which tests ran before.
Engine& engine = *testEngine;

class KernelTest : public ::testing::Test {
 protected:
  // The noise test expects the first draws from fresh seeds, and the BeatDuration rows divide by a
  // tempo of 120, so both must be set again before each test.
  void SetUp() override {
    SeedNoise(engine);
    engine.tempoPair = Splat(120.0);
  }
  // Each KernelTest runs its kernels while this RenderNumerics is alive; the Floor and
  // StereoArithmetic tests are plain TESTs without it and set up their own conditions.
  RenderNumerics numerics_;
};

// Each entry against the shortest decimal of its stored double.
TEST_F(KernelTest, ConstantTableHoldsTheStoredDoublesInBothLanes) {
  struct Row {
    int index;
    double value;
  };
  // Values are compared as bit patterns, so entry 2 must be negative zero, not +0.0; EXPECT_EQ on
  // the doubles themselves would accept either.
  const Row rows[] = {
    {1, 4.656612873077393e-10},
    {2, -0.0},
    {3, -1.0},
    {4, 0.125},
    {5, 0.5},
    {6, 0.75},
    {7, 1.0},
    {8, 2.0},
    {9, 4.0},
    {10, 8.0},
    {11, 32.0},
    {12, 128.0},
    {13, 32768.0},
    {14, 6.0},
    {15, 10.0},
    {16, 60.0},
    {17, 440.0},
    {18, 0.22499990463256836},
    {19, 0.19999992847442627},
    {20, 0.10000002384185791},
    {21, 0.009999997913837433},
    {22, 0.0010000001639127731},
    {23, 0.08333331346511841},
    {24, 44100.0},
    {25, 0.9999475479125977},
    {26, 1.0000003385357559e-05},
    {27, 418381.75},
    {28, -10.0},
    {29, 1.52587890625e-05},
    {30, 0.997650146484375},
    {31, 0.09904599189758301},
    {32, 0.9629998207092285},
    {33, 0.29651640355587006},
    {34, 0.570000171661377},
    {35, 1.0526914596557617},
    {36, 0.1847999095916748},
    {37, 5644.796875},
    {38, 0.6179995536804199},
    {39, 0.99432373046875},
    {40, 0.28125},
    {41, 0.703125},
    {42, 225.0},
    {43, 341.0},
    {44, 441.0},
    {45, 556.0},
    {46, 1116.0},
    {47, 1188.0},
    {48, 1277.0},
    {49, 1356.0},
    {50, 1422.0},
    {51, 1491.0},
    {52, 1557.0},
    {53, 1617.0},
    {54, 1640.0},
    {55, 0.027235999703407288},
    {56, 0.33249998092651367},
    {57, 0.6499996185302734},
    {58, 1.4426950408815173},
    {59, 3.321928094868781},
    {60, -4.6051701859687455},
    {61, 0.00015465324084118492},
    {62, 0.001339529154378738},
    {63, 0.009618039911742926},
    {64, 0.05550340654008323},
    {65, 0.24022651101404335},
    {66, 0.693147200072417},
    {67, 0.9999999999708962},
    {68, 0.41098153827988426},
    {69, 0.4021554831706453},
    {70, 0.5775501462703687},
    {71, 0.9617878060016665},
    {72, 2.8853901278343983},
    {73, 3.1415926535846666},
    {74, 6.283185307169333},
    {75, 1.5707963267923333},
    {76, 1.273239544723765},
    {77, -0.40528473456652137},
    {78, 0.9958826236582974},
  };
  for (const Row& row : rows) {
    StereoPair entry = ConstantTable[row.index];
    EXPECT_EQ(Bits(Lane0(entry)), Bits(row.value)) << "entry " << row.index;
    // Both lanes must hold the same value, because the kernels read the table as pairs.
    EXPECT_EQ(Bits(Lane1(entry)), Bits(row.value)) << "entry " << row.index;
  }
  // Entry 0 is the integer noise multiplier, not a double.
  EXPECT_EQ(Bits(Lane0(ConstantTable[kNoiseMultiplier])), 16007u);
  // The XOR with an all-ones integer vector is zero only if AllOnesMask has every one of its 128
  // bits set.
  EXPECT_TRUE(AllBitsClear(Xor(AllOnesMask(), _mm_castsi128_pd(_mm_set1_epi32(-1)))));
}

// Each draw multiplies both lanes' states by the entry-0 multiplier. For example, 31337 × 16007 =
// 501611359 and 1 × 16007 = 16007. The integers are then scaled by the entry-1 value.
TEST_F(KernelTest, NoiseSourceStartsFromSeeds31337And1) {
  const double scale = 4.656612873077393e-10;
  const int32_t expected[3][2] = {{501611359, 16007}, {1999147289, 256224049}, {-1450667473, -315415337}};
  for (const auto& pair : expected) {
    StereoPair v = NoiseSource(engine);
    // An exact comparison is possible because each lane is one integer times the scale.
    EXPECT_EQ(Lane0(v), pair[0] * scale);
    EXPECT_EQ(Lane1(v), pair[1] * scale);
  }
}

// At integer inputs the result is c67 (entry 67) shifted by whole powers of two: Exp2(1) = 2·c67
// and Exp2(-3) = c67/8. So the integer part goes exactly into the exponent, and c67 is the
// polynomial's value at zero.
TEST_F(KernelTest, Exp2TruncatesTowardZeroAndBuildsThePowerFromBits) {
  const double c67 = 0.9999999999708962;
  EXPECT_EQ(Lane0(Exp2(Splat(0.0))), c67);
  EXPECT_EQ(Lane0(Exp2(Splat(1.0))), 2.0 * c67);
  EXPECT_EQ(Lane0(Exp2(Splat(-3.0))), c67 / 8.0);
  // -1.5 splits into n = -1 and f = -0.5 (not n = -2, f = 0.5): half of Exp2(-0.5).
  EXPECT_EQ(Lane0(Exp2(Splat(-1.5))), Lane0(Exp2(Splat(-0.5))) * 0.5);
  EXPECT_NEAR(Lane0(Exp2(Splat(-0.5))), std::sqrt(0.5), 1e-8);
  // Each lane splits its own integer part, so lanes with different exponents do not affect each
  // other.
  StereoPair lanes = Exp2(Pair(3.0, -1.0));
  EXPECT_EQ(Lane0(lanes), 8.0 * c67);
  EXPECT_EQ(Lane1(lanes), 0.5 * c67);
}

TEST_F(KernelTest, Log2IsExactAtPowersOfTwo) {
  EXPECT_EQ(Lane0(Log2(Splat(1.0))), 0.0);
  EXPECT_EQ(Lane0(Log2(Splat(2.0))), 1.0);
  EXPECT_EQ(Lane0(Log2(Splat(0.125))), -3.0);
  // Zero gives the finite value -1023, not negative infinity.
  EXPECT_EQ(Lane0(Log2(Splat(0.0))), -1023.0);
  StereoPair lanes = Log2(Pair(10.0, 0.75));
  EXPECT_NEAR(Lane0(lanes), std::log2(10.0), 1e-6);
  EXPECT_NEAR(Lane1(lanes), std::log2(0.75), 1e-6);
}

TEST_F(KernelTest, FastSineWrapsAndStaysCloseToTheSine) {
  EXPECT_EQ(Bits(Lane0(FastSine(Splat(0.0)))), Bits(0.0));
  // The wrap uses the table's own two pi (entry 74) and pi (entry 73), so shifting by this exact
  // value must reproduce the result to 1e-12.
  const double twoPi = 6.283185307169333;
  for (double x : {0.3, 1.2, 2.5, -0.7, -2.9, 100.0}) {
    double y = Lane0(FastSine(Splat(x)));
    EXPECT_NEAR(y, std::sin(x), 1.2e-3) << x;
    EXPECT_NEAR(Lane0(FastSine(Splat(x + twoPi))), y, 1e-12) << x;
  }
  // Just above pi the wrap maps the argument to just above -pi.
  double justAbovePi = 3.1415926535846666 + 1e-9;
  EXPECT_NEAR(Lane0(FastSine(Splat(justAbovePi))), 0.0, 1e-8);
  // Entry 75 is the table's half pi, and it must come out near ±1 in opposite lanes.
  StereoPair lanes = FastSine(Pair(1.5707963267923333, -1.5707963267923333));
  EXPECT_NEAR(Lane0(lanes), 1.0, 1e-3);
  EXPECT_NEAR(Lane1(lanes), -1.0, 1e-3);
}

// BeatDuration turns a beat count into samples: beats × 60 × 44100 / 120 = beats × 22050. For
// example, x = 0 gives the smallest count, 0.03125 beats, which is 689.0625 samples. Inputs of 1
// and above give the largest, 7 beats, which is 154350 samples. Negative inputs, NaN and anything
// just under 1/32 fall to the smallest.
TEST_F(KernelTest, BeatDurationSelectsByTruncationAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double x;
    double beats;
  };
  const Row rows[] = {
      {-5.0, 0.03125}, {0.0, 0.03125}, {1.0 / 32 - 1e-9, 0.03125}, {1.0 / 32, 0.0416666679084301},
      {0.5, 1.3333333730697632}, {1.0, 7.0}, {9.0, 7.0}, {nan, 0.03125},
  };
  for (const Row& row : rows) {
    double expected = row.beats * 60.0 * 44100.0 / 120.0;
    EXPECT_EQ(Lane0(BeatDuration(engine, Splat(row.x))), expected) << row.x;
  }
  StereoPair lanes = BeatDuration(engine, Pair(0.0, 1.0));
  EXPECT_EQ(Lane0(lanes), 689.0625);
  EXPECT_EQ(Lane1(lanes), 154350.0);
}

// Floor is exact in every rounding mode, across the whole range of doubles.
TEST(Floor, IsExactInBothRoundingModes) {
  // Values from 2^52 upward are already whole numbers and must come back unchanged; -0.0 must keep
  // its sign.
  const double big = 4503599627370496.0;  // 2^52
  struct Row {
    double x, floor;
  };
  const Row rows[] = {{0.5, 0.0},       {-0.5, -1.0},          {2.0, 2.0},       {-2.0, -2.0},
                      {2.999999, 2.0},  {-2.000001, -3.0},     {1e15 + 0.5, 1e15}, {-(1e15 + 0.5), -1e15 - 1},
                      {big + 2, big + 2}, {-big * 4, -big * 4}, {1e300, 1e300},  {-0.0, -0.0}};
  for (uint32_t mode : {kRenderMxcsr, kNearestMxcsr}) {
    // The caller's rounding mode is restored after each mode, so later tests are not affected.
    uint32_t saved = _mm_getcsr();
    _mm_setcsr(mode);
    for (const Row& row : rows) {
      EXPECT_EQ(Bits(Lane0(Floor(Splat(row.x)))), Bits(row.floor)) << row.x << " mode " << mode;
    }
    EXPECT_TRUE(std::isnan(Lane0(Floor(Splat(std::numeric_limits<double>::quiet_NaN())))));
    _mm_setcsr(saved);
  }
}

// Where both operands are not a number, a sum or product is the first operand's (sign and
// payload), wherever the compiler keeps the operands: in registers, or one of them in memory.
TEST(StereoArithmetic, TwoNotANumbersGiveTheFirstOperands) {
  const double positive = FromBits(0x7FF8000000000001);
  const double negative = FromBits(0xFFF8000000000002);
  struct Row {
    double a, b;
  };
  for (Row row : {Row{positive, negative}, Row{negative, positive}}) {
    // Reading through a volatile forces a load from memory, so the Splat(fromMemory) operands may
    // reach Add and Mul from memory rather than from a register.
    volatile double fromMemory = row.b;
    StereoPair a = Splat(row.a);
    StereoPair b = Splat(fromMemory);
    StereoPair results[] = {Add(a, b), Mul(a, b), Add(a, Splat(fromMemory)), Mul(Splat(fromMemory), a)};
    EXPECT_EQ(Bits(Lane0(results[0])), Bits(row.a));
    EXPECT_EQ(Bits(Lane1(results[1])), Bits(row.a));
    EXPECT_EQ(Bits(Lane0(results[2])), Bits(row.a));
    // Here fromMemory is the first operand of Mul, so its NaN, row.b, must win.
    EXPECT_EQ(Bits(Lane1(results[3])), Bits(row.b));
  }
}

}  // namespace
