#include "sequencer/channel_strip.h"

#include "core/kernels.h"
#include "core/node.h"
#include "units/arithmetic.h"

void WakeChannelStrip(Node* strip) {
  ChannelStripState& s = StateOf<ChannelStripState>(strip);
  s.awake = AllOnesMask();
  s.level = C(kOneEighth);
}

// No memo test of its own: asleep it returns at once and keeps its last output; awake it
// forms its output with Multiply (memo test included) and smooths the level on every call.
void ProcessChannelStrip(Engine& engine, Node* node) {
  ChannelStripState& s = StateOf<ChannelStripState>(node);
  if (AllBitsClear(s.awake)) return;
  ProcessMultiply(engine, node);
  StereoPair magnitude = Abs(node->out);
  s.level = Add(Mul(Sub(s.level, magnitude), C(kStripSmoothing)), magnitude);
  s.awake = LessThan(C(kSilenceThreshold), s.level);
}
