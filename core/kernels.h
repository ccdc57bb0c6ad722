// The ConstantTable and the five kernels on StereoPairs. Every kernel works on both lanes at
// once without branches and expects the render thread's numeric environment (round toward
// zero, denormals flushed); each reads its whole input before writing its output.
#pragma once

#include <cstdint>

#include "core/engine_state.h"
#include "core/stereo.h"

// Entries of the ConstantTable, named by what they are. Each holds one double in both lanes;
// the values are exact bit patterns (see kernels.cpp), many of them floats widened to double.
enum ConstantIndex : int {
  kNoiseMultiplier = 0,        // not a double: the integer 16007 in the low 32 bits
  kTwoToMinus31 = 1,           // scales a 32-bit noise integer into [-1, 1)
  kSignBit = 2,                // -0.0
  kMinusOne = 3,
  kOneEighth = 4,
  kOneHalf = 5,
  kThreeQuarters = 6,          // unity on the level scale
  kOne = 7,
  kTwo = 8,
  kFour = 9,
  kEight = 10,
  kThirtyTwo = 11,             // BeatTable has 33 entries: index = x * 32
  kOneTwentyEight = 12,        // 128ths: one semitone, one level unit
  kThirtyTwoKi = 13,           // 32768.0, 16-bit sample scale
  kSix = 14,                   // level units per doubling of amplitude
  kTen = 15,
  kSixty = 16,                 // seconds per minute
  kA4Hz = 17,                  // 440 Hz
  kSineCorrection = 18,        // 0.225 as stored; also the pink noise output scale
  kPointTwo = 19,
  kPointOne = 20,
  kFineTuneScale = 21,         // 0.01 as stored
  kSlowRateScale = 22,         // 0.001 as stored: LFO rate scale, EnvelopeFollower time floor
  kOneTwelfth = 23,            // 1/12 as stored: semitones to octaves
  kSampleRate = 24,            // 44100.0
  kStripSmoothing = 25,        // ChannelStrip level smoothing pole
  kSilenceThreshold = 26,      // ChannelStrip sleep threshold, Compressor time floor, LogLevel offset
  kEnvelopeTimeScale = 27,     // 418381.75 samples for an envelope time of 1
  kMinusTen = 28,
  kTwoToMinus16 = 29,          // Envelope silence level
  kCeiling = 30,               // 0.99765...: cutoff ceiling, drive limit, pink pole 0, max feedback
  kPinkPole0Input = 31,
  kPinkPole1Feedback = 32,
  kPinkPole1Input = 33,
  kPinkPole2Feedback = 34,
  kPinkPole2Input = 35,
  kPinkDirectWeight = 36,
  kDynamicsTimeScale = 37,     // 5644.796875 samples (about 128 ms) per time unit
  kReverbAllpassGain = 38,
  kDcBlockerPole = 39,
  kReverbRoomScale = 40,       // 0.28125
  kReverbRoomOffset = 41,      // 0.703125
  kReverbAllpass3Length = 42,  // 225
  kReverbAllpass2Length = 43,  // 341
  kReverbAllpass1Length = 44,  // 441
  kReverbAllpass0Length = 45,  // 556
  kReverbComb7Length = 46,     // 1116
  kReverbComb6Length = 47,     // 1188
  kReverbComb5Length = 48,     // 1277
  kReverbComb4Length = 49,     // 1356
  kReverbComb3Length = 50,     // 1422
  kReverbComb2Length = 51,     // 1491
  kReverbComb1Length = 52,     // 1557
  kReverbComb0Length = 53,     // 1617
  kReverbRegionSize = 54,      // 1640, also the delay-time scale of delay time mode 1
  kUnused55 = 55,
  kUnused56 = 56,
  kUnused57 = 57,
  kLog2E = 58,
  kLog2Ten = 59,
  kLnOneHundredth = 60,        // ln 0.01
  kExp2Coefficient0 = 61,      // Exp2's polynomial, highest power first (61-67)
  kLog2Coefficient0 = 68,      // Log2's polynomial, highest power first (68-72)
  kPi = 73,
  kTwoPi = 74,
  kHalfPi = 75,
  kFourOverPi = 76,
  kMinusFourOverPiSquared = 77,
  kUnisonDetune = 78,          // about 7 cents down per unison copy
  kConstantCount = 79,

  // The same entries named by the role a unit reads them in.
  kUnityLevel = kThreeQuarters,         // the control value of level 0 (a gain of 1)
  kLevelUnitsPerControl = kOneTwentyEight,  // a control step of 1/128 is one level unit
  kLevelUnitsPerDoubling = kSix,        // six level units double the amplitude
  kRegionDelayScale = kReverbRegionSize,  // samples per time unit in the delays' region mode
};

// The ConstantTable, bit for bit, each value in both lanes. It lives in another object file
// than its readers, so the compiler cannot fold arithmetic on its values in its own rounding
// mode instead of the render's. The kernels below are inline, so that the units that call
// them every sample do not pay a call; they read the table like every other reader.
extern const StereoPair ConstantTable[kConstantCount];
// Durations in beats that tempo-synced inputs select from, indexed 0-32.
extern const float BeatTable[33];

inline StereoPair C(ConstantIndex i) { return ConstantTable[i]; }

constexpr int kExp2Terms = 7;   // Exp2's polynomial: entries kExp2Coefficient0 onward
constexpr int kLog2Terms = 5;   // Log2's polynomial: entries kLog2Coefficient0 onward

// All 128 bits set: a "true" mask in both lanes.
inline StereoPair AllOnesMask() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }

// The noise generator's state when an engine starts.
void SeedNoise(Engine& engine);

// White noise in [-1, 1): advances the engine's generator by one step in both lanes.
inline void NoiseSource(Engine& engine, StereoPair* out) {
  __m128i state = _mm_load_si128(reinterpret_cast<const __m128i*>(engine.noiseState));
  // 16007 sits in the low 32 bits of entry 0; the low 32 bits of the product are the same
  // whether the factors are read signed or unsigned.
  __m128i product = _mm_mul_epu32(state, _mm_castpd_si128(ConstantTable[kNoiseMultiplier]));
  _mm_store_si128(reinterpret_cast<__m128i*>(engine.noiseState), product);
  // The left output comes from lane 1 of the state, the right from lane 0.
  __m128i crossed = _mm_shuffle_epi32(product, _MM_SHUFFLE(3, 3, 0, 2));
  *out = _mm_mul_pd(_mm_cvtepi32_pd(crossed), ConstantTable[kTwoToMinus31]);
}
// sin x for any real x (radians); about 0.1 % error, exactly 0 at 0.
inline void FastSine(StereoPair* out, const StereoPair* x) {
  const StereoPair twoPi = ConstantTable[kTwoPi];
  StereoPair v = *x;
  StereoPair r = Sub(v, Mul(Floor(Div(v, twoPi)), twoPi));
  r = Select(LessThan(ConstantTable[kPi], r), Sub(r, twoPi), r);  // now -pi < r <= pi
  StereoPair y = Add(Mul(Abs(r), Mul(r, ConstantTable[kMinusFourOverPiSquared])),
                     Mul(r, ConstantTable[kFourOverPi]));
  *out = Add(Mul(Sub(Mul(Abs(y), y), y), ConstantTable[kSineCorrection]), y);
}
// 2^x for -1023 < x < 1024; Exp2(0) is 0.9999999999708962.
inline void Exp2(StereoPair* out, const StereoPair* x) {
  StereoPair v = *x;
  __m128i whole = _mm_cvttpd_epi32(v);  // truncated toward zero: [n0, n1, 0, 0]
  StereoPair f = Sub(v, _mm_cvtepi32_pd(whole));
  StereoPair p = ConstantTable[kExp2Coefficient0];
  // Unrolled: the loop's own counting would cost a third as much as its arithmetic.
#pragma GCC unroll 8
  for (int i = 1; i < kExp2Terms; ++i) {
    p = Add(Mul(p, f), ConstantTable[kExp2Coefficient0 + i]);
  }
  __m128i biased = _mm_add_epi32(whole, _mm_set_epi32(0, 0, 1023, 1023));
  // [n0 + 1023, 0, n1 + 1023, 0]: each biased exponent in the low half of its 64-bit lane.
  __m128i lanes = _mm_unpacklo_epi32(biased, _mm_setzero_si128());
  StereoPair powerOfTwo = _mm_castsi128_pd(_mm_slli_epi64(lanes, 52));
  *out = Mul(p, powerOfTwo);
}
// log2 x for x > 0, working on the bits; Log2(0) = -1023, exact at powers of two.
inline void Log2(StereoPair* out, const StereoPair* x) {
  __m128i bits = _mm_castpd_si128(*x);
  const __m128i mantissaBits = _mm_set1_epi64x(0x000FFFFFFFFFFFFF);
  __m128i oneBits = _mm_castpd_si128(ConstantTable[kOne]);
  StereoPair m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissaBits), oneBits));
  __m128i shifted = _mm_srli_epi64(bits, 52);
  __m128i low32 = _mm_shuffle_epi32(shifted, _MM_SHUFFLE(3, 3, 2, 0));
  StereoPair e = _mm_cvtepi32_pd(_mm_sub_epi32(low32, _mm_set1_epi32(1023)));
  const StereoPair one = ConstantTable[kOne];
  StereoPair t = Div(Sub(m, one), Add(m, one));
  StereoPair s = Mul(t, t);
  StereoPair q = ConstantTable[kLog2Coefficient0];
#pragma GCC unroll 8
  for (int i = 1; i < kLog2Terms; ++i) q = Add(Mul(q, s), ConstantTable[kLog2Coefficient0 + i]);
  *out = Add(Mul(q, t), e);
}
// x in [0, 1] selects a BeatTable duration, returned in samples at the Song's tempo.
void BeatDuration(const Engine& engine, StereoPair* out, const StereoPair* x);

// Value-returning forms for use inside formulas.
inline StereoPair Exp2(StereoPair x) { StereoPair r; Exp2(&r, &x); return r; }
inline StereoPair Log2(StereoPair x) { StereoPair r; Log2(&r, &x); return r; }
inline StereoPair FastSine(StereoPair x) { StereoPair r; FastSine(&r, &x); return r; }
inline StereoPair BeatDuration(const Engine& engine, StereoPair x) {
  StereoPair r;
  BeatDuration(engine, &r, &x);
  return r;
}
inline StereoPair NoiseSource(Engine& engine) {
  StereoPair r;
  NoiseSource(engine, &r);
  return r;
}
