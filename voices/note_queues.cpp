// The Instrument's note queues and voice records as routing and shutdown see them.
#include "core/engine_state.h"
#include "core/memory.h"
#include "core/node.h"
#include "voices/instrument.h"

namespace {

// The overflow arrays start at kOverflowOffset, which is the VoiceTable's size rounded up to a
// multiple of 16 within the Instrument's buffer.
NoteQueueOverflow& OverflowOf(Node* instrument) {
  return *reinterpret_cast<NoteQueueOverflow*>(static_cast<char*>(instrument->buffer) +
                                               kOverflowOffset);
}

// While count is below 32 the entry goes into the Node's own array, and beyond that into overflow
// at count - 32. For example, count 39 writes overflow[7]. count rises only when the entry is
// stored.
bool Append(uint32_t* nodeQueue, uint32_t* overflow, uint32_t& count, uint32_t entry) {
  if (count >= kQueueCapacity) return false;
  if (count < kNodeQueueEntries) {
    nodeQueue[count] = entry;
  } else {
    overflow[count - kNodeQueueEntries] = entry;
  }
  count += 1;
  return true;
}
}  // namespace

VoiceTable& VoiceTableOf(Node* instrument) { return *static_cast<VoiceTable*>(instrument->buffer); }

InstrumentState& InstrumentStateOf(Node* instrument) { return StateOf<InstrumentState>(instrument); }

bool AppendNoteOn(Node* instrument, uint32_t entry) {
  InstrumentState& s = InstrumentStateOf(instrument);
  return Append(s.noteOnQueue, OverflowOf(instrument).noteOn, s.noteOnCount, entry);
}

bool AppendNoteOff(Node* instrument, uint32_t entry) {
  InstrumentState& s = InstrumentStateOf(instrument);
  return Append(s.noteOffQueue, OverflowOf(instrument).noteOff, s.noteOffCount, entry);
}

// Index i maps the same way Append stores entries, so i = 35 reads overflow[3].
uint32_t NoteOnEntry(Node* instrument, uint32_t i) {
  if (i < kNodeQueueEntries) return InstrumentStateOf(instrument).noteOnQueue[i];
  return OverflowOf(instrument).noteOn[i - kNodeQueueEntries];
}

uint32_t NoteOffEntry(Node* instrument, uint32_t i) {
  if (i < kNodeQueueEntries) return InstrumentStateOf(instrument).noteOffQueue[i];
  return OverflowOf(instrument).noteOff[i - kNodeQueueEntries];
}

void ReleaseAllVoices(Engine& engine, Node* instrument) {
  VoiceTable& table = VoiceTableOf(instrument);
  // This walks all 64 slots, not only the voiceCount active ones.
  for (VoiceRecord& voice : table.voices) {
    ReleaseSubgraph(engine, voice.root);
    voice.root = nullptr;
    if (voice.plan.steps != nullptr) DeferFree(engine, voice.plan.steps);
    // PlanVoice allocates steps only while plan.steps is null, so this reset makes a later voice
    // in this slot allocate again.
    voice.plan = Plan{};
  }
  table.voiceCount = 0;
  table.legatoVoice = nullptr;
}
