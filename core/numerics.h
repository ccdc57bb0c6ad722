// The render thread's numeric environment: every double operation rounds toward zero,
// denormal operands read as zero and denormal results become zero, all exceptions masked.
#pragma once

#include <cstdint>
#include <xmmintrin.h>

constexpr uint32_t kRenderMxcsr = 0xFFC0;
// Round to nearest, no flushing, all exceptions masked: for the final float conversion.
constexpr uint32_t kNearestMxcsr = 0x1F80;
constexpr uint32_t kExceptionStatusFlags = 0x3F;

// Loads the render environment for its lifetime and restores the caller's on exit.
class RenderNumerics {
 public:
  RenderNumerics() : saved_(_mm_getcsr() & ~kExceptionStatusFlags) { _mm_setcsr(kRenderMxcsr); }
  ~RenderNumerics() { _mm_setcsr(saved_); }
  RenderNumerics(const RenderNumerics&) = delete;
  RenderNumerics& operator=(const RenderNumerics&) = delete;

 private:
  uint32_t saved_;
};
