// The InitFns: each allocates its Node's per-type buffer, zero-filled, or for a delay ring
// reading as zero-filled (see DelayState).
#pragma once

#include <cstddef>

struct Engine;
struct Node;

constexpr size_t kTableMemoryBytes = 314880;   // VoiceTable, or the Reverb's twelve lines
constexpr size_t kDelayRingBytes = 2822400;    // four seconds of StereoPairs

void AllocateTableMemory(Engine& engine, Node* node);  // Instrument (3), Reverb (36)
void AllocateDelayRing(Engine& engine, Node* node);    // AllpassDelay (32), EchoDelay (33), Delay (51)
