// The Instrument's records: its note queues (in the Node's state), its VoiceTable (the
// Node's buffer) and the VoiceRecord of one voice. Routing appends to the queues and marks
// held keys; the Instrument drains the queues on its control ticks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stereo.h"
#include "core/unit_type.h"
#include "core/voice.h"

struct Engine;
struct Node;

constexpr int kMaxVoices = 64;
// The polyphony field: bits 29-30 of the parameter u32, that is bits 13-14 of its high word;
// the Instrument runs kMaxVoices >> field voices.
constexpr int kPolyphonyShiftBit = 13;
constexpr uint16_t kPolyphonyShiftMask = 3;
constexpr int kKeyCount = 128;
constexpr uint32_t kNodeQueueEntries = 32;
// Entries a queue can hold between two control ticks of its Instrument: 32 in the Node, the
// rest in the VoiceTable's buffer. Routing drops what comes beyond that (see AppendNote).
constexpr uint32_t kQueueCapacity = 4096;

// The Instrument's per-type buffer.
struct VoiceTable {
  uint32_t voiceCount;        // active voices = valid entries of voiceOrder
  VoiceRecord* legatoVoice;   // the gliding voice in legato mode, or null
  uint32_t keysDirty;         // set by routing when keySerial may have changed
  int32_t heldKeyCount;
  int32_t lowestHeldKey;      // 128 when no key is held
  int32_t highestHeldKey;     // keeps its old value when no key is held
  uint32_t keySerial[kKeyCount];   // NoteSerial of the note holding each key, 0 if not held
  uint32_t voiceOrder[kKeyCount];  // slot indices of the active voices
  VoiceRecord voices[kMaxVoices];
};

// Queue entries beyond the 32 that the Node holds, kept after the VoiceTable in the buffer.
struct NoteQueueOverflow {
  uint32_t noteOff[kQueueCapacity - kNodeQueueEntries];
  uint32_t noteOn[kQueueCapacity - kNodeQueueEntries];
};

// The Instrument's fields of the Node's state.
struct InstrumentState {
  uint32_t noteOffQueue[kNodeQueueEntries];  // key in bits 0-7
  uint32_t noteOnQueue[kNodeQueueEntries];   // key in bits 0-7, velocity in bits 8-31
  StereoPair bendFactor;                     // frequency factor of the pitch offset
  uint32_t noteOffCount;
  uint32_t noteOnCount;
  StereoPair glideTime;                      // samples; 0 in both lanes = polyphonic
  uint32_t planCapacity;                     // steps of a voice's plan; 0 until the first voice
};

// The 314,880-byte block that the Instrument and the Reverb share an InitFn for.
constexpr size_t kInstrumentBufferBytes = 314880;
constexpr size_t kOverflowOffset = (sizeof(VoiceTable) + 15) & ~size_t{15};
static_assert(kOverflowOffset + sizeof(NoteQueueOverflow) <= kInstrumentBufferBytes,
              "the note queues must fit the instrument's buffer");

VoiceTable& VoiceTableOf(Node* instrument);
InstrumentState& InstrumentStateOf(Node* instrument);

// Appends a queue entry. Returns false (and drops the entry) when the queue already holds
// kQueueCapacity entries.
bool AppendNoteOn(Node* instrument, uint32_t entry);
bool AppendNoteOff(Node* instrument, uint32_t entry);
// Entry i (0 = oldest) of a queue, wherever it is stored.
uint32_t NoteOnEntry(Node* instrument, uint32_t i);
uint32_t NoteOffEntry(Node* instrument, uint32_t i);

// The Instrument's ProcessFn (type 3).
void ProcessInstrument(Engine& engine, Node* node);

// Releases every voice of an Instrument (engine shutdown).
void ReleaseAllVoices(Engine& engine, Node* instrument);

// Voices an Instrument sounds at once, from its parameter words (64, 32, 16 or 8).
int InstrumentPolyphony(const uint16_t* params);
