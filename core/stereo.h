// StereoPair: two doubles, lane 0 left and lane 1 right. Every signal, control value and
// Node output is one. These helpers are the comparison functions and lane masks that every
// unit uses; min and max yield their second operand when either operand is not a number.
#pragma once

#include <cstdint>
#include <emmintrin.h>

using StereoPair = __m128d;

inline StereoPair Splat(double v) { return _mm_set1_pd(v); }
inline StereoPair Pair(double left, double right) { return _mm_set_pd(right, left); }
inline StereoPair Zero() { return _mm_setzero_pd(); }
inline double Lane0(StereoPair v) { return _mm_cvtsd_f64(v); }
inline double Lane1(StereoPair v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
inline StereoPair SwapLanes(StereoPair v) { return _mm_shuffle_pd(v, v, 1); }

// Add and Mul keep their operands in the written order: where both lanes are not a number,
// the processor yields the first operand's, and a compiler free to swap the operands of a
// commutative operation would make that choice differ from build to build.
inline StereoPair Add(StereoPair a, StereoPair b) {
  __asm__("addpd %1, %0" : "+x"(a) : "xm"(b));
  return a;
}
inline StereoPair Sub(StereoPair a, StereoPair b) { return _mm_sub_pd(a, b); }
inline StereoPair Mul(StereoPair a, StereoPair b) {
  __asm__("mulpd %1, %0" : "+x"(a) : "xm"(b));
  return a;
}
inline StereoPair Div(StereoPair a, StereoPair b) { return _mm_div_pd(a, b); }

// min(a, b) = a if a < b, otherwise b: exactly what MINPD computes, NaN handling included.
inline StereoPair Min(StereoPair a, StereoPair b) { return _mm_min_pd(a, b); }
// max(a, b) = a if a > b, otherwise b: exactly what MAXPD computes.
inline StereoPair Max(StereoPair a, StereoPair b) { return _mm_max_pd(a, b); }
// clamp(x, lo, hi) = max(lo, min(hi, x)); a not-a-number x passes through.
inline StereoPair Clamp(StereoPair x, StereoPair lo, StereoPair hi) { return Max(lo, Min(hi, x)); }

inline StereoPair SignMask() { return _mm_castsi128_pd(_mm_set1_epi64x(INT64_MIN)); }
// |x|: the sign bit cleared, nothing else changed.
inline StereoPair Abs(StereoPair x) { return _mm_andnot_pd(SignMask(), x); }
// The sign bit of each lane inverted (+0.0 becomes -0.0).
inline StereoPair Negate(StereoPair x) { return _mm_xor_pd(x, SignMask()); }

// Lane masks: all 64 bits set where the comparison holds, all clear elsewhere.
inline StereoPair LessThan(StereoPair a, StereoPair b) { return _mm_cmplt_pd(a, b); }
inline StereoPair LessOrEqual(StereoPair a, StereoPair b) { return _mm_cmple_pd(a, b); }
inline StereoPair Equal(StereoPair a, StereoPair b) { return _mm_cmpeq_pd(a, b); }
// Unequal holds for a not-a-number lane.
inline StereoPair NotEqual(StereoPair a, StereoPair b) { return _mm_cmpneq_pd(a, b); }
inline StereoPair And(StereoPair a, StereoPair b) { return _mm_and_pd(a, b); }
inline StereoPair Or(StereoPair a, StereoPair b) { return _mm_or_pd(a, b); }
inline StereoPair Xor(StereoPair a, StereoPair b) { return _mm_xor_pd(a, b); }
inline StereoPair AndNot(StereoPair notThis, StereoPair b) { return _mm_andnot_pd(notThis, b); }
// mask ? a : b, lane by lane; the mask lanes are all ones or all zeros.
inline StereoPair Select(StereoPair mask, StereoPair a, StereoPair b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// Bit 0 for lane 0, bit 1 for lane 1: which lanes of a mask are set (sign bits).
inline int LaneBits(StereoPair mask) { return _mm_movemask_pd(mask); }

inline bool AnyBitSet(StereoPair v) {
  __m128i bits = _mm_castpd_si128(v);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF;
}
inline bool AllBitsClear(StereoPair v) { return !AnyBitSet(v); }
// Per lane: all ones where the lane has any bit set (so -0.0 counts as set).
inline StereoPair AnyBitMask(StereoPair v) {
  __m128i bits = _mm_castpd_si128(v);
  __m128i zero32 = _mm_cmpeq_epi32(bits, _mm_setzero_si128());
  // A 64-bit lane is zero only when both of its 32-bit halves are zero.
  __m128i zero64 = _mm_and_si128(zero32, _mm_shuffle_epi32(zero32, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_castsi128_pd(_mm_xor_si128(zero64, _mm_set1_epi32(-1)));
}

inline uint64_t Bits(double v) {
  uint64_t b;
  __builtin_memcpy(&b, &v, sizeof b);
  return b;
}
inline double FromBits(uint64_t b) {
  double v;
  __builtin_memcpy(&v, &b, sizeof v);
  return v;
}

// Exact floor for every double, whatever the rounding mode: below 2^52 the truncation comes
// from adding and removing 2^52 to the magnitude, then one is taken away where that truncation
// lies above x. Values of 2^52 and more are whole already.
inline StereoPair Floor(StereoPair x) {
  const StereoPair twoTo52 = Splat(4503599627370496.0);
  StereoPair magnitude = Abs(x);
  StereoPair small = LessThan(magnitude, twoTo52);
  StereoPair rounded = Sub(Add(magnitude, twoTo52), twoTo52);
  // Round-to-nearest may have rounded the magnitude up; truncate it back.
  rounded = Sub(rounded, And(LessThan(magnitude, rounded), Splat(1.0)));
  StereoPair truncated = Or(rounded, And(x, SignMask()));
  StereoPair whole = Select(small, truncated, x);
  return Sub(whole, And(LessThan(x, whole), Splat(1.0)));
}
