// The Instrument (unit type 3): turns queued notes into voices, each a private instance of the
// voice template, and sums them every sample. Slot choice, stealing, legato glide and the
// pitch offset live here; the voices read their values through the engine's current voice.
#include "voices/instrument.h"

#include <limits>

#include "core/engine_state.h"
#include "core/evaluation_plan.h"
#include "core/graph.h"
#include "core/kernels.h"
#include "core/memory.h"
#include "core/node.h"

namespace {
constexpr double kA4Note = 69.0;  // the note number of 440 Hz
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr uint32_t kKeyBits = 0xFF;
constexpr int kVelocityShift = 8;
constexpr int kNoKey = -1;  // a released voice's key

enum InstrumentInput { kTemplateInput = 0, kPitchOffsetInput = 1, kGlideInput = 2, kExtraInput = 3 };

StereoPair NoteFrequency(StereoPair note) {
  StereoPair octaves = Mul(Sub(note, Splat(kA4Note)), C(kOneTwelfth));
  // 440 x 2^octaves, then / 44100: the multiplication comes first.
  return Div(Mul(C(kA4Hz), Exp2(octaves)), C(kSampleRate));
}

StereoPair KeyPair(int key) { return Splat(static_cast<double>(key)); }

void ReleaseVoice(VoiceRecord* voice) {
  voice->key = kNoKey;
  voice->gate = Zero();
}

// A legato event: the voice heads for `key` from wherever its glide stands now.
void Retarget(VoiceRecord* voice, int key) {
  voice->key = key;
  voice->glideTarget = KeyPair(key);
  voice->glideStart = voice->glideNote;
  voice->glideCounter = Zero();
}

void RecountHeldKeys(VoiceTable& table) {
  table.heldKeyCount = 0;
  table.lowestHeldKey = kKeyCount;
  for (int key = kKeyCount - 1; key >= 0; --key) {
    if (table.keySerial[key] == 0) continue;
    if (table.heldKeyCount == 0) table.highestHeldKey = key;
    table.lowestHeldKey = key;
    table.heldKeyCount += 1;
  }
  table.keysDirty = 0;
}

// Zero in both lanes means polyphonic; otherwise a tempo-synced number of samples, or 1.0
// (the next sample reaches the target) where the control is 1.0 or more.
StereoPair GlideTime(const Engine& engine, StereoPair control) {
  if (AllBitsClear(control)) return Zero();
  StereoPair one = C(kOne);
  return Select(LessOrEqual(one, control), one, BeatDuration(engine, control));
}

// The most recently pressed key still held, or -1 when no held key has a serial.
int NewestHeldKey(const VoiceTable& table) {
  uint32_t best = 0;
  int bestKey = kNoKey;
  for (int key = table.highestHeldKey; key >= table.lowestHeldKey; --key) {
    if (table.keySerial[key] > best) {
      best = table.keySerial[key];
      bestKey = key;
    }
  }
  return bestKey;
}

void DrainNoteOffs(Node* node, InstrumentState& s, VoiceTable& table) {
  while (s.noteOffCount > 0) {
    s.noteOffCount -= 1;
    int key = static_cast<int>(NoteOffEntry(node, s.noteOffCount) & kKeyBits);
    VoiceRecord* match = nullptr;
    for (int i = static_cast<int>(table.voiceCount) - 1; i >= 0; --i) {
      VoiceRecord* voice = &table.voices[table.voiceOrder[i]];
      if (voice->key == key) {
        match = voice;
        break;
      }
    }
    if (match == nullptr) continue;
    if (match != table.legatoVoice) {
      ReleaseVoice(match);
      continue;
    }
    // The legato voice falls back to the newest key still held, or ends with the last key.
    int fallback = table.highestHeldKey < table.lowestHeldKey ? kNoKey : NewestHeldKey(table);
    if (fallback == kNoKey) {
      table.legatoVoice = nullptr;
      ReleaseVoice(match);
    } else {
      Retarget(match, fallback);
    }
  }
}

// A free slot from P - 1 down, else the oldest released voice, else the oldest held voice;
// on equal serials the higher slot wins. A stolen voice's Nodes are released here.
VoiceRecord* ChooseSlot(Engine& engine, VoiceTable& table, int polyphony) {
  for (int slot = polyphony - 1; slot >= 0; --slot) {
    if (table.voices[slot].root != nullptr) continue;
    table.voiceOrder[table.voiceCount] = static_cast<uint32_t>(slot);
    table.voiceCount += 1;
    return &table.voices[slot];
  }
  VoiceRecord* oldestReleased = nullptr;
  VoiceRecord* oldestHeld = nullptr;
  for (int slot = polyphony - 1; slot >= 0; --slot) {
    VoiceRecord* voice = &table.voices[slot];
    VoiceRecord*& oldest = voice->key < 0 ? oldestReleased : oldestHeld;
    if (oldest == nullptr || voice->serial < oldest->serial) oldest = voice;
  }
  VoiceRecord* victim = oldestReleased != nullptr ? oldestReleased : oldestHeld;
  ReleaseSubgraph(engine, victim->root);
  return victim;
}

// The voice's plan, recorded in the steps its slot keeps from voice to voice. Every voice of a
// template has the same shape, so the capacity is worked out once.
void PlanVoice(Engine& engine, InstrumentState& s, uint32_t templateWord, VoiceRecord* voice) {
  if (s.planCapacity == 0) s.planCapacity = PlanCapacity(engine, templateWord);
  if (voice->plan.steps == nullptr) {
    voice->plan.steps = static_cast<PlanStep*>(AllocZeroed(engine, sizeof(PlanStep) * s.planCapacity));
    voice->plan.capacity = s.planCapacity;
  }
  BuildPlan(engine, voice->root, voice->plan);
}

void StartVoice(Engine& engine, Node* node, InstrumentState& s, VoiceTable& table, VoiceRecord* voice, int key,
                uint32_t velocity) {
  voice->serial = engine.voiceSerial;
  engine.voiceSerial += 1;
  voice->key = key;
  voice->pitch = Div(KeyPair(key), C(kOneTwentyEight));
  voice->velocity = Div(Splat(static_cast<double>(velocity)), C(kOneTwentyEight));
  voice->frequency = NoteFrequency(KeyPair(key));
  voice->gate = C(kOne);
  voice->trigger = C(kOne);
  // The template word stands right after the header; the pass marks with the new voice serial.
  const uint32_t templateWord = engine.patchWords[node->wordIndex + 1];
  voice->root = Instantiate(engine, templateWord, InstantiateMode::kPerVoice);
  PlanVoice(engine, s, templateWord, voice);
  if (AnyBitSet(s.glideTime)) {
    table.legatoVoice = voice;
    voice->glideTarget = KeyPair(key);
    voice->glideStart = KeyPair(key);
    voice->glideNote = KeyPair(key);
    voice->glideCounter = Zero();
  }
}

void DrainNoteOns(Engine& engine, Node* node, InstrumentState& s, VoiceTable& table) {
  int polyphony = InstrumentPolyphony(node->params);
  while (s.noteOnCount > 0) {
    s.noteOnCount -= 1;
    uint32_t entry = NoteOnEntry(node, s.noteOnCount);
    int key = static_cast<int>(entry & kKeyBits);
    if (table.legatoVoice != nullptr) {
      Retarget(table.legatoVoice, key);
      continue;
    }
    StartVoice(engine, node, s, table, ChooseSlot(engine, table, polyphony), key, entry >> kVelocityShift);
  }
}

// Linear in note numbers from glideStart to glideTarget over glideTime samples. A quotient that
// is not finite (a glide time of 0) counts as arrived.
void AdvanceGlide(VoiceRecord* voice, StereoPair glideTime) {
  StereoPair one = C(kOne);
  StereoPair quotient = Div(voice->glideCounter, glideTime);
  StereoPair finite = LessThan(Abs(quotient), Splat(kInfinity));
  StereoPair position = Select(finite, Min(quotient, one), one);
  voice->glideNote = Add(Mul(position, Sub(voice->glideTarget, voice->glideStart)), voice->glideStart);
  voice->pitch = Div(voice->glideNote, C(kOneTwentyEight));
  voice->frequency = NoteFrequency(voice->glideNote);
  voice->glideCounter = Add(voice->glideCounter, one);
}
}  // namespace

int InstrumentPolyphony(const uint16_t* params) {
  return kMaxVoices >> ((params[1] >> kPolyphonyShiftBit) & kPolyphonyShiftMask);
}

// The memo test comes first; inputs 1-3 are pulled every sample, input 0 (the template link)
// never. Each voice is evaluated once per sample: the loop walks down and fills a freed entry
// from the end, which it has already passed.
void ProcessInstrument(Engine& engine, Node* node) {
  if (AlreadyEvaluated(engine, node)) return;
  InstrumentState& s = InstrumentStateOf(node);
  VoiceTable& table = VoiceTableOf(node);
  Node* pitchOffset = node->inputs[kPitchOffsetInput];
  Node* glide = node->inputs[kGlideInput];
  Evaluate(engine, pitchOffset);
  Evaluate(engine, glide);
  Evaluate(engine, node->inputs[kExtraInput]);
  if (table.keysDirty != 0) RecountHeldKeys(table);
  if (IsControlTick(engine)) {
    s.glideTime = GlideTime(engine, glide->out);
    DrainNoteOffs(node, s, table);
    DrainNoteOns(engine, node, s, table);
    StereoPair semitones = Mul(pitchOffset->out, C(kOneTwentyEight));
    s.bendFactor = Exp2(Mul(semitones, C(kOneTwelfth)));
  }

  StereoPair output = Zero();
  for (int i = static_cast<int>(table.voiceCount) - 1; i >= 0; --i) {
    VoiceRecord* voice = &table.voices[table.voiceOrder[i]];
    engine.currentVoice = voice;
    if (voice == table.legatoVoice) AdvanceGlide(voice, s.glideTime);
    // The pitch offset as it stands now: a voice evaluated earlier may have changed it.
    voice->bentPitch = Add(voice->pitch, pitchOffset->out);
    voice->bentFrequency = Mul(voice->frequency, s.bendFactor);
    Node* root = voice->root;
    if (voice->plan.length > 0) {
      RunPlan(engine, voice->plan);
    } else {
      Evaluate(engine, root);
    }
    output = Add(root->out, output);
    voice->trigger = Zero();
    if (AnyBitSet(root->activity)) continue;
    ReleaseSubgraph(engine, root);
    voice->root = nullptr;
    table.voiceCount -= 1;
    if (static_cast<uint32_t>(i) != table.voiceCount) table.voiceOrder[i] = table.voiceOrder[table.voiceCount];
    if (voice == table.legatoVoice) table.legatoVoice = nullptr;
  }
  node->out = output;
  // Follows held keys, not sounding voices.
  node->activity = table.heldKeyCount > 0 ? C(kOne) : Zero();
}
