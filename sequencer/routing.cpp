/*
 * Sends Song events into the engine: a note wakes its channel's strip and is queued on one
 * Instrument of that channel by key range, and a controller value is stored divided by 128, with
 * trigger controllers also striking a key.
 */
#include "sequencer/routing.h"

#include "core/graph.h"
#include "core/kernels.h"
#include "core/node.h"
#include "sequencer/channel_strip.h"
#include "voices/instrument.h"

namespace {
constexpr int kTriggerKeyOffset = 52;  // controllers 112-127 strike keys 60-75
constexpr int kPitchBendCentre = 128;

Node* ChannelList(const Engine& engine, int channel) {
  uint32_t w = kFirstChannelListWord;
  // Each channel's list takes one header word plus one word per input, so channel c is found by
  // skipping the c lists before it.
  for (int c = 0; c < channel; ++c) w += 1 + HeaderInputCount(engine.patchWords[w]);
  return engine.nodeTable[w];
}

int LowestKey(const Node* instrument) { return instrument->params[0] & 0xFF; }
int HighestKey(const Node* instrument) { return instrument->params[0] >> 8; }
}  // namespace

void RouteNote(Engine& engine, int channel, int key, uint32_t velocity, bool on) {
  WakeChannelStrip(engine.nodeTable[ChannelStripWord(channel)]);
  Node* list = ChannelList(engine, channel);
  Node* target = nullptr;
  // The Instrument later in the list wins where key ranges overlap.
  for (int i = list->inputCount - 1; i >= 0; --i) {
    Node* instrument = list->inputs[i];
    if (LowestKey(instrument) <= key && key <= HighestKey(instrument)) {
      target = instrument;
      break;
    }
  }
  if (target == nullptr) return;
  VoiceTable& table = VoiceTableOf(target);
  table.keysDirty = 1;
  // Key in the low byte, velocity above it: key 60 at velocity 100 gives 60 + 25600 = 25660.
  uint32_t entry = static_cast<uint32_t>(key) + velocity * 256u;
  bool queued;
  if (on) {
    engine.noteSerial += 1;
    table.keySerial[key] = engine.noteSerial;
    queued = AppendNoteOn(target, entry);
  } else {
    table.keySerial[key] = 0;
    queued = AppendNoteOff(target, entry);
  }
  if (!queued) engine.droppedNoteEvents += 1;
}

void RouteController(Engine& engine, int channel, int value, int controller) {
  // Pitch bend is stored centred, so its table value runs from -1 to 127/128.
  if (controller == kPitchBendController) value -= kPitchBendCentre;
  if (controller >= kFirstTriggerController) {
    int key = controller - kTriggerKeyOffset;
    int32_t& memory = engine.triggerMemory[channel][controller - kFirstTriggerController];
    // A nonzero memory releases the key's earlier strike first; a value of 0 only releases it.
    // Controller 112 strikes key 60.
    if (memory != 0) RouteNote(engine, channel, key, static_cast<uint32_t>(value), false);
    if (value != 0) RouteNote(engine, channel, key, static_cast<uint32_t>(value), true);
    memory = value;
  }
  engine.controllerTable[channel * kControllersPerChannel + controller] =
      Div(Splat(static_cast<double>(value)), C(kOneTwentyEight));
}
