// Oscillators: a free-running modulation oscillator and the voice oscillator with its stack of
// detuned copies, both shaping one phase accumulator per copy into one of six waveforms.
#pragma once

#include <cstdint>

#include "core/unit_info.h"


// Waveform codes (bits 0-7 of both units' parameter word). Other codes name no wave.
enum Waveform : uint32_t {
  kSineWave = 0,
  kSawWave = 1,
  kPulseWave = 2,
  kTriangleWave = 3,
  kTrianglePairWave = 5,
  kRandomWave = 8,
};
constexpr uint16_t kWaveformMask = 0x00FF;

// Oscillator parameter bits.
constexpr uint16_t kUnipolarNegative = 0x0100;  // without kBipolar: -1...0 instead of 0...1
constexpr uint16_t kBipolar = 0x0200;
constexpr uint16_t kTempoSync = 0x0800;

// UnisonOscillator parameter bits.
constexpr int kStackSizeShift = 8;
constexpr uint16_t kStackSizeMask = 0x7;        // copies minus one
constexpr uint16_t kVoicePitch = 0x0800;
constexpr uint16_t kRandomPhase = 0x1000;
constexpr int kOscillatorCopies = 7;

// Each serves every parameter word by picking, on every call, the specialised function that
// the Choose functions below hand the graph once, when the node is built.
void ProcessOscillator(Engine& engine, Node* node);         // 6
void ProcessUnisonOscillator(Engine& engine, Node* node);   // 7

// The functions specialised for the node's waveform (and the Oscillator's polarity, the
// voice oscillator's stack size).
UnitFns ChooseOscillator(const uint16_t* params);
UnitFns ChooseUnisonOscillator(const uint16_t* params);

// Which instructions compute the voice oscillator's copies: the SSE2 code one copy at a time,
// or blocks of two copies (AVX2). Both give the same bytes; stacks of two copies or more take
// AVX2 where the processor has it, and tests force each path.
enum class CopyLanes { kScalar, kAvx2 };
bool CopyLanesSupported(CopyLanes lanes);
UnitFns ChooseUnisonOscillatorOn(const uint16_t* params, CopyLanes lanes);

// Parameter checks for the catalogue: null when the word can be run.
const char* CheckOscillatorParams(const uint16_t* params);
const char* CheckUnisonOscillatorParams(const uint16_t* params);
