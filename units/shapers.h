// Shapers and dynamics: a soft saturation curve, an equal-power pan, an envelope follower and
// a log-domain compressor/expander, with the level and time-coefficient helpers they share.
#pragma once

#include "core/stereo.h"

struct Engine;
struct Node;

// The level of a signal on the level scale (6 units per doubling, 0 at amplitude 1);
// silence gives about -99.66 rather than minus infinity.
StereoPair LogLevel(StereoPair x);
// The one-pole coefficient that covers 99 % of a step in `samples` samples: 0.01^(1/N).
// Expects N > 0 (the callers' time floors see to it).
StereoPair TimeCoefficient(StereoPair samples);

void ProcessSaturator(Engine& engine, Node* node);         // 12
void ComputeSaturator(Engine& engine, Node* node);
void ProcessEqualPowerPan(Engine& engine, Node* node);     // 13
void ComputeEqualPowerPan(Engine& engine, Node* node);
void ProcessEnvelopeFollower(Engine& engine, Node* node);  // 23
void ComputeEnvelopeFollower(Engine& engine, Node* node);
void ProcessCompressor(Engine& engine, Node* node);        // 38
void ComputeCompressor(Engine& engine, Node* node);
