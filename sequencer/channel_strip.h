// The ChannelStrip (unit type 1): gives a channel its level and, once the channel has stayed
// near silence for about four seconds, stops evaluating it until the channel's next note.
#pragma once

#include "core/plan.h"
#include "core/stereo.h"

struct Engine;
struct Node;

struct ChannelStripState {
  StereoPair awake;  // lane mask: all ones while the lane's level is above the threshold
  StereoPair level;  // smoothed magnitude of the strip's output
  Plan inputPlans[2];  // the pulls of the two inputs, recorded; steps in the Node's buffer
  uint32_t planned;    // 1 once both plans are recorded
};

void ProcessChannelStrip(Engine& engine, Node* node);
// A Sum whose inputs are all ChannelStrips, as a plan calls it whole: the settled Sum without
// the calls of sleeping strips, which would return at once and leave their output as it was.
void ProcessMixOfStrips(Engine& engine, Node* node);
// Records the evaluation plans of the strip's two inputs, once the shared graph is built.
void PlanChannelStrip(Engine& engine, Node* strip);
// Every note event of the channel wakes its strip with a level of 0.125.
void WakeChannelStrip(Node* strip);
