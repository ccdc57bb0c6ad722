#include "sequencer/routing.h"

#include <cstring>

#include "engine/graph.h"
#include "engine/kernels.h"
#include "engine/node.h"
#include "sequencer/channel_strip.h"
#include "voices/instrument.h"

StereoPair ControllerTable[kControllerTableSize];
int32_t TriggerMemory[16][16];
uint32_t NoteSerial = 0;
uint32_t DroppedNoteEvents = 0;

namespace {
constexpr int kTriggerKeyOffset = 52;  // controllers 112-127 strike keys 60-75
constexpr int kPitchBendCentre = 128;

Node* ChannelList(int channel) {
  uint32_t w = kFirstChannelListWord;
  for (int c = 0; c < channel; ++c) w += 1 + HeaderInputCount(PatchWords[w]);
  return NodeTable[w];
}

int LowestKey(const Node* instrument) { return instrument->params[0] & 0xFF; }
int HighestKey(const Node* instrument) { return instrument->params[0] >> 8; }
}  // namespace

void RouteNote(int channel, int key, uint32_t velocity, bool on) {
  WakeChannelStrip(NodeTable[ChannelStripWord(channel)]);
  Node* list = ChannelList(channel);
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
  uint32_t entry = static_cast<uint32_t>(key) + velocity * 256u;
  bool queued;
  if (on) {
    NoteSerial += 1;
    table.keySerial[key] = NoteSerial;
    queued = AppendNoteOn(target, entry);
  } else {
    table.keySerial[key] = 0;
    queued = AppendNoteOff(target, entry);
  }
  if (!queued) DroppedNoteEvents += 1;
}

void RouteController(int channel, int value, int controller) {
  if (controller == kPitchBendController) value -= kPitchBendCentre;
  if (controller >= kFirstTriggerController) {
    int key = controller - kTriggerKeyOffset;
    int32_t& memory = TriggerMemory[channel][controller - kFirstTriggerController];
    if (memory != 0) RouteNote(channel, key, static_cast<uint32_t>(value), false);
    if (value != 0) RouteNote(channel, key, static_cast<uint32_t>(value), true);
    memory = value;
  }
  ControllerTable[channel * kControllersPerChannel + controller] =
      Div(Splat(static_cast<double>(value)), C(kOneTwentyEight));
}

void ResetRouting() {
  std::memset(ControllerTable, 0, sizeof ControllerTable);
  std::memset(TriggerMemory, 0, sizeof TriggerMemory);
  NoteSerial = 0;
  DroppedNoteEvents = 0;
}
