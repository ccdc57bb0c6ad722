/*
 * Holds the data behind the kernels header: ConstantTable's exact bit patterns, the BeatTable
 * durations, and the two kernels kept out of line, SeedNoise and BeatDuration. The tables sit
 * here, apart from the inline kernels that read them, so their values reach the arithmetic only as
 * loads at run time. BeatDuration turns a control in [0, 1] into one of 33 beat fractions. It then
 * scales beats to samples, lane by lane, by seconds per minute, the sample rate and the engine's
 * tempo pair.
 */
#include "core/kernels.h"

namespace {

// A double given by its bits, in both lanes.
constexpr StereoPair PairOfBits(uint64_t bits) { return (__m128d)(__v2du){bits, bits}; }

}  // namespace

// The stored doubles, bit for bit; the shortest decimal that reproduces each is beside it.
const StereoPair ConstantTable[kConstantCount] = {
    PairOfBits(0x0000000000003E87),  //  0 the integer 16007 (NoiseSource multiplier)
    PairOfBits(0x3E00000000000000),  //  1 2^-31
    PairOfBits(0x8000000000000000),  //  2 -0.0
    PairOfBits(0xBFF0000000000000),  //  3 -1.0
    PairOfBits(0x3FC0000000000000),  //  4 0.125
    PairOfBits(0x3FE0000000000000),  //  5 0.5
    PairOfBits(0x3FE8000000000000),  //  6 0.75
    PairOfBits(0x3FF0000000000000),  //  7 1.0
    PairOfBits(0x4000000000000000),  //  8 2.0
    PairOfBits(0x4010000000000000),  //  9 4.0
    PairOfBits(0x4020000000000000),  // 10 8.0
    PairOfBits(0x4040000000000000),  // 11 32.0
    PairOfBits(0x4060000000000000),  // 12 128.0
    PairOfBits(0x40E0000000000000),  // 13 32768.0
    PairOfBits(0x4018000000000000),  // 14 6.0
    PairOfBits(0x4024000000000000),  // 15 10.0
    PairOfBits(0x404E000000000000),  // 16 60.0
    PairOfBits(0x407B800000000000),  // 17 440.0
    PairOfBits(0x3FCCCCCC00000000),  // 18 0.22499990463256836
    PairOfBits(0x3FC9999900000000),  // 19 0.19999992847442627
    PairOfBits(0x3FB9999A00000000),  // 20 0.10000002384185791
    PairOfBits(0x3F847AE100000000),  // 21 0.009999997913837433
    PairOfBits(0x3F50624E00000000),  // 22 0.0010000001639127731
    PairOfBits(0x3FB5555500000000),  // 23 0.08333331346511841
    PairOfBits(0x40E5888000000000),  // 24 44100.0
    PairOfBits(0x3FEFFF9200000000),  // 25 0.9999475479125977
    PairOfBits(0x3EE4F8B600000000),  // 26 1.0000003385357559e-05
    PairOfBits(0x4119893700000000),  // 27 418381.75
    PairOfBits(0xC024000000000000),  // 28 -10.0
    PairOfBits(0x3EF0000000000000),  // 29 2^-16
    PairOfBits(0x3FEFECC000000000),  // 30 0.997650146484375
    PairOfBits(0x3FB95B1400000000),  // 31 0.09904599189758301
    PairOfBits(0x3FEED0E500000000),  // 32 0.9629998207092285
    PairOfBits(0x3FD2FA1FF0000000),  // 33 0.29651640355587006
    PairOfBits(0x3FE23D7100000000),  // 34 0.570000171661377
    PairOfBits(0x3FF0D7D300000000),  // 35 1.0526914596557617
    PairOfBits(0x3FC7A78600000000),  // 36 0.1847999095916748
    PairOfBits(0x40B60CCC00000000),  // 37 5644.796875
    PairOfBits(0x3FE3C6A700000000),  // 38 0.6179995536804199
    PairOfBits(0x3FEFD18000000000),  // 39 0.99432373046875
    PairOfBits(0x3FD2000000000000),  // 40 0.28125
    PairOfBits(0x3FE6800000000000),  // 41 0.703125
    PairOfBits(0x406C200000000000),  // 42 225.0
    PairOfBits(0x4075500000000000),  // 43 341.0
    PairOfBits(0x407B900000000000),  // 44 441.0
    PairOfBits(0x4081600000000000),  // 45 556.0
    PairOfBits(0x4091700000000000),  // 46 1116.0
    PairOfBits(0x4092900000000000),  // 47 1188.0
    PairOfBits(0x4093F40000000000),  // 48 1277.0
    PairOfBits(0x4095300000000000),  // 49 1356.0
    PairOfBits(0x4096380000000000),  // 50 1422.0
    PairOfBits(0x40974C0000000000),  // 51 1491.0
    PairOfBits(0x4098540000000000),  // 52 1557.0
    PairOfBits(0x4099440000000000),  // 53 1617.0
    PairOfBits(0x4099A00000000000),  // 54 1640.0
    PairOfBits(0x3F9BE3C100000000),  // 55 0.027235999703407288
    PairOfBits(0x3FD547AE00000000),  // 56 0.33249998092651367
    PairOfBits(0x3FE4CCCC00000000),  // 57 0.6499996185302734
    PairOfBits(0x3FF71547652B0000),  // 58 1.4426950408815173
    PairOfBits(0x400A934F09790000),  // 59 3.321928094868781
    PairOfBits(0xC0126BB1BBB50000),  // 60 -4.6051701859687455
    PairOfBits(0x3F24454D39280000),  // 61 0.00015465324084118492
    PairOfBits(0x3F55F2647A3F0000),  // 62 0.001339529154378738
    PairOfBits(0x3F83B29F76FB0000),  // 63 0.009618039911742926
    PairOfBits(0x3FAC6AF147D00000),  // 64 0.05550340654008323
    PairOfBits(0x3FCEBFBE08380000),  // 65 0.24022651101404335
    PairOfBits(0x3FE62E4309740000),  // 66 0.693147200072417
    PairOfBits(0x3FEFFFFFFFFC0000),  // 67 0.9999999999708962
    PairOfBits(0x3FDA4D85828B0000),  // 68 0.41098153827988426
    PairOfBits(0x3FD9BCEA5A080000),  // 69 0.4021554831706453
    PairOfBits(0x3FE27B4A71C10000),  // 70 0.5775501462703687
    PairOfBits(0x3FEEC6F7388F0000),  // 71 0.9617878060016665
    PairOfBits(0x400715476B5A0000),  // 72 2.8853901278343983
    PairOfBits(0x400921FB54440000),  // 73 pi as stored
    PairOfBits(0x401921FB54440000),  // 74 2 pi as stored
    PairOfBits(0x3FF921FB54440000),  // 75 pi / 2 as stored
    PairOfBits(0x3FF45F306DC90000),  // 76 4 / pi as stored
    PairOfBits(0xBFD9F02F62220000),  // 77 -4 / pi^2 as stored
    PairOfBits(0x3FEFDE453C688BC8),  // 78 0.9958826236582974
};

// The float nearest to each fraction of a beat.
const float BeatTable[33] = {
    0.03125f,      0.0416666679084301f, 0.046875f, 0.0625f, 0.0833333358168602f,
    0.09375f,      0.125f,              0.1666666716337204f, 0.1875f, 0.25f,
    0.3333333432674408f, 0.375f,        0.5f,      0.6666666865348816f, 0.75f,
    1.0f,          1.3333333730697632f, 1.5f,      2.0f,     2.6666667461395264f,
    3.0f,          4.0f,                6.0f,      1.5f,     2.5f,
    3.5f,          4.5f,                5.5f,      6.5f,     7.5f,
    3.0f,          5.0f,                7.0f,
};

void SeedNoise(Engine& engine) {
  // Neither seed is zero: NoiseSource only multiplies the state, so a zero would never change.
  engine.noiseState[0] = 1;
  engine.noiseState[1] = 31337;
}





// Example: x = 0.5 gives index 16, which is 1.3333334 beats. If tempoPair holds 120, that becomes
// 1.3333334 x 60 x 44100 / 120, about 29400 samples. x = 1 gives index 32, which is 7 beats.
void BeatDuration(const Engine& engine, StereoPair* out, const StereoPair* x) {
  // Clamping first keeps every input in [0, 32] after scaling: anything below 0 picks entry 0 and
  // anything above 1 picks entry 32.
  StereoPair c = Max(Zero(), Min(ConstantTable[kOne], *x));
  // The index comes from truncation, whatever the rounding mode: 0.999 x 32 = 31.97 gives 31, so
  // only x = 1 reaches entry 32.
  __m128i index = _mm_cvttpd_epi32(Mul(c, ConstantTable[kThirtyTwo]));
  // The aligned store needs a 16-byte aligned target. Lanes 2 and 3 receive zeros and are not
  // read.
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
  // Only a not-a-number lane leaves [0, 32] (as the integer indefinite value): it takes index 0.
  uint32_t i0 = static_cast<uint32_t>(lanes[0]) <= 32 ? static_cast<uint32_t>(lanes[0]) : 0;
  // As for lane 0, reading the lane as unsigned makes the indefinite value, 0x80000000, compare
  // above 32, so one test rejects it.
  uint32_t i1 = static_cast<uint32_t>(lanes[1]) <= 32 ? static_cast<uint32_t>(lanes[1]) : 0;
  // Each lane picks its own entry, widened from float to double, so the two channels may get
  // different durations before the shared scaling by 60, 44100 and the tempo.
  StereoPair beats = Pair(static_cast<double>(BeatTable[i0]), static_cast<double>(BeatTable[i1]));
  *out = Div(Mul(Mul(beats, ConstantTable[kSixty]), ConstantTable[kSampleRate]), engine.tempoPair);
}
