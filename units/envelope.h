// The Envelope: attack, decay, sustain and release per lane, started by a trigger, held by a
// gate, with linear or exponential decay and release and a linear or level-scale output gain.
#pragma once

#include <cstdint>

#include "core/unit_info.h"

struct Engine;
struct Node;

// Parameter bits.
constexpr uint16_t kVoiceTrigger = 0x10;  // add the current voice's trigger to input 0
constexpr uint16_t kVoiceGate = 0x20;     // add the current voice's gate to input 1
constexpr uint16_t kExponential = 0x40;   // exponential decay and release
constexpr uint16_t kDecibelLevel = 0x80;  // input 6 on the level scale, not a linear gain

void ProcessEnvelope(Engine& engine, Node* node);  // 5
// The functions for an Envelope's voice and decay bits (the level bit is read on control ticks).
UnitFns ChooseEnvelope(const uint16_t* params);
