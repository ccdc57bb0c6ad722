// The level scale of gain and threshold inputs: control v stands for level (v - 0.75) x 128,
// and level L for the amplitude 2^(L / 6). Each step keeps the operation order every caller
// rendered with.
#pragma once

#include "core/kernels.h"
#include "core/stereo.h"

// The level a control value stands for.
inline StereoPair ControlLevel(StereoPair control) {
  return Mul(Sub(control, C(kUnityLevel)), C(kLevelUnitsPerControl));
}

// The linear amplitude a control value on the level scale stands for.
inline StereoPair LevelGain(StereoPair control) { return Exp2(Div(ControlLevel(control), C(kLevelUnitsPerDoubling))); }
