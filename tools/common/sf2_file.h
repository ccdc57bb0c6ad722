// SoundFont 2 files: the reader keeps the samples (with their data), the instruments and the
// presets with their zones' generators, and refuses a malformed file with the byte offset of
// the fault. Modulators are checked for their place but not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Generator operators the bank builder reads.
enum Sf2GeneratorType : uint16_t {
  kGenPan = 17,
  kGenInstrument = 41,
  kGenKeyRange = 43,
  kGenVelocityRange = 44,
  kGenInitialAttenuation = 48,  // centibels
  kGenCoarseTune = 51,          // semitones
  kGenFineTune = 52,            // cents
  kGenSampleId = 53,
  kGenSampleModes = 54,         // 1 and 3 loop
  kGenOverridingRootKey = 58,
};

constexpr uint16_t kSf2RomSample = 0x8000;

struct Sf2Generator {
  uint16_t type;
  uint16_t amount;  // ranges: low byte lowest, high byte highest; else a signed or unsigned word
};

struct Sf2Zone {
  std::vector<Sf2Generator> generators;
  // The generator's amount, or null when the zone does not set it.
  const uint16_t* Find(uint16_t type) const;
};

// A preset or an instrument: its global zone (if any) and its other zones.
struct Sf2Layer {
  std::string name;
  uint16_t program = 0;  // presets only
  uint16_t bank = 0;     // presets only; 128 for percussion
  bool hasGlobal = false;
  Sf2Zone global;
  std::vector<Sf2Zone> zones;  // each ends with its instrument or sample generator
};

struct Sf2Sample {
  std::string name;
  uint32_t start, end;          // in samples of the smpl chunk; end is exclusive
  uint32_t loopStart, loopEnd;  // likewise
  uint32_t sampleRate;          // Hz
  uint8_t originalPitch;        // MIDI key; 255 unknown
  int8_t pitchCorrection;       // cents
  uint16_t sampleType;
};

struct SoundFont {
  std::string name;  // INAM of the INFO list
  std::vector<Sf2Layer> presets;
  std::vector<Sf2Layer> instruments;
  std::vector<Sf2Sample> samples;  // without the terminal record
  const uint8_t* sampleData = nullptr;  // 16-bit little-endian samples, inside the file's bytes
  size_t sampleCount = 0;
};

// "" when the file was read, otherwise "byte N: what is wrong". `font` points into `bytes`.
std::string ReadSoundFont(const uint8_t* bytes, size_t size, SoundFont& font);

// Sample i of the smpl chunk.
int16_t Sf2SampleAt(const SoundFont& font, size_t i);
