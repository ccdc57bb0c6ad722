// Filters: a cascade of identical biquad sections with the Audio EQ Cookbook responses, a
// cascade of Chamberlin state-variable stages, a one-pole, and a fixed three-band equalizer;
// plus the cutoff mapping that the Biquad and the StateVariableFilter share.
#pragma once

#include <cstdint>

#include "core/stereo.h"

struct Engine;
struct Node;

// The parameter word of the Biquad and the StateVariableFilter.
constexpr uint16_t kFilterModeMask = 0x000F;      // Biquad mode code, or the SVF's output mix
constexpr uint16_t kSquaredCutoffBit = 0x0040;    // cutoff = control squared
constexpr uint16_t kVoiceCutoffBit = 0x0080;      // cutoff follows the voice; beats bit 6
constexpr int kCascadeCountShift = 8;             // count field n: 2n sections/stages, 0 is one
constexpr uint16_t kCascadeCountMask = 0x000F;

// The largest count fields whose sections or stages fit the Node's state.
constexpr int kMaxBiquadCount = 6;               // 13 sections of room
constexpr int kMaxStateVariableCount = 4;        // 9 stages of room

// Biquad mode codes that have a numerator; codes 3 and 5 keep theirs at zero (silent).
enum BiquadMode : uint16_t {
  kBiquadLowPass = 0,
  kBiquadHighPass = 1,
  kBiquadBandPass = 2,  // constant skirt gain: the peak gain is Q
  kBiquadSilent3 = 3,
  kBiquadNotch = 4,
  kBiquadSilent5 = 5,
  kBiquadPeaking = 6,
  kBiquadLowShelf = 7,
  kBiquadHighShelf = 8,
  kBiquadModeCount = 9,  // codes 9-15 are refused by the checker
};

// StateVariableFilter output mix bits, added in this order.
constexpr uint16_t kMixLowPass = 0x1;
constexpr uint16_t kMixHighPass = 0x2;
constexpr uint16_t kMixBandPass = 0x4;
constexpr uint16_t kMixMinusHighPass = 0x8;

// The normalised cutoff (a fraction of half the sample rate) for a cutoff control x and a
// parameter word. Reads engine.currentVoice when the voice bit is set. Control ticks only.
StereoPair CutoffMapping(const Engine& engine, StereoPair x, uint16_t word);

void ProcessBiquad(Engine& engine, Node* node);               // 9
void ComputeBiquad(Engine& engine, Node* node);
void ProcessOnePole(Engine& engine, Node* node);              // 10
void ComputeOnePole(Engine& engine, Node* node);
void ProcessStateVariableFilter(Engine& engine, Node* node);  // 43
void ComputeStateVariableFilter(Engine& engine, Node* node);
void ProcessThreeBandEqualizer(Engine& engine, Node* node);   // 58
void ComputeThreeBandEqualizer(Engine& engine, Node* node);

// Parameter checks for the catalogue: null when the word can be run.
const char* CheckBiquadParams(const uint16_t* params);
const char* CheckStateVariableFilterParams(const uint16_t* params);
