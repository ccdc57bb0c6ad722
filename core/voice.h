// The VoiceRecord: one voice of an Instrument, as the units of its voice template read it
// through the engine's current voice.
#pragma once

#include <cstdint>

#include "core/plan.h"
#include "core/stereo.h"

struct Node;

// One voice slot. Fields 1 to 12 are numbered; VoiceParameter reads them by number.
struct alignas(16) VoiceRecord {
  Node* root;             // the voice's root Node; null when the slot is free
  int32_t key;            // note number while held, -1 once released
  uint32_t serial;        // VoiceSerial at creation: the voice's age for stealing
  StereoPair frequency;      // 1: cycles per sample, before the pitch offset
  StereoPair pitch;          // 2: note number / 128
  StereoPair bentFrequency;  // 3: frequency x bend factor
  StereoPair bentPitch;      // 4: pitch + pitch-offset input
  StereoPair velocity;       // 5: velocity / 128
  StereoPair trigger;        // 6: 1.0 in the voice's first sample only
  StereoPair gate;           // 7: 1.0 while the key is held
  StereoPair reserved;       // 8: always 0
  StereoPair glideStart;     // 9: note number the glide starts from
  StereoPair glideTarget;    // 10: note number the glide heads for
  StereoPair glideNote;      // 11: current glided note number
  StereoPair glideCounter;   // 12: samples since the glide began
  Plan plan;  // the voice's evaluation plan; its steps stay with the slot for the next voice
};

constexpr int kVoiceFieldCount = 12;

// Field 1 to 12 of a VoiceRecord.
inline StereoPair* VoiceField(VoiceRecord* voice, int number) {
  return &voice->frequency + (number - 1);
}
