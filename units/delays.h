// Delay lines on one four-second stereo ring per Node: Delay reads its tap with linear
// interpolation, AllpassDelay through a first-order all-pass interpolator, and EchoDelay adds
// damped feedback, a dry/wet mix and an optional ping-pong lane exchange. The ring is the
// Node's buffer (AllocateDelayRing); the left lane of every entry belongs to the left ring,
// the right lane to the right ring.
#pragma once

#include "core/stereo.h"

struct Engine;
struct Node;

constexpr int kDelayRingEntries = 176400;  // 4 x 44,100 StereoPairs

// Parameter word fields.
constexpr uint16_t kTimeModeMask = 0x000F;
constexpr uint16_t kPingPongBit = 0x0080;  // EchoDelay

// Recomputes the ring length, the read position and the tap weight from in1 and the time
// mode. Control ticks only; in1 must already be evaluated this sample.
void UpdateDelayTap(const Engine& engine, Node* node, bool allpass);

void ProcessAllpassDelay(Engine& engine, Node* node);  // 32
void ComputeAllpassDelay(Engine& engine, Node* node);
void ProcessEchoDelay(Engine& engine, Node* node);     // 33
void ComputeEchoDelay(Engine& engine, Node* node);
void ProcessDelay(Engine& engine, Node* node);         // 51
void ComputeDelay(Engine& engine, Node* node);
