// The sample bank: a DLS file made from a General MIDI SoundFont, with every sample of the
// SoundFont in its own order (at most 512) as a 16-bit mono 22,050 Hz wave, and an instrument
// list made from the SoundFont's presets, for other DLS readers. The program itself only
// scans the file for "data" chunks, so nothing but the waves' sample chunks may hold the
// bytes "data" anywhere: names are changed where they would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/sf2_file.h"

constexpr uint32_t kBankSampleRate = 22050;
constexpr size_t kBankMaxWaves = 512;

struct BankLoop {
  bool on = false;
  uint32_t start = 0, length = 0;  // in samples of the wave
};

struct BankWave {
  std::string name;
  std::vector<int16_t> samples;  // mono, 22,050 Hz
  uint8_t rootKey = 60;          // the key at which the wave sounds at its own pitch
  int16_t fineTune = 0;          // cents
  BankLoop loop;                 // the sample's loop, when some region loops it
};

struct BankRegion {
  uint8_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
  uint32_t wave = 0;
  uint8_t unityNote = 60;
  int16_t fineTune = 0;     // cents
  int32_t attenuation = 0;  // DLS relative gain units (65,536 per centibel), zero or negative
  BankLoop loop;
};

struct BankInstrument {
  std::string name;
  uint32_t bank = 0;  // DLS locale: bank select MSB in bits 8-14, bit 31 for percussion
  uint32_t program = 0;
  std::vector<BankRegion> regions;
};

struct BankPlan {
  std::string name;
  std::vector<BankWave> waves;
  std::vector<BankInstrument> instruments;
  uint32_t leftOutSamples = 0;      // beyond the 512th
  uint32_t leftOutRegions = 0;      // regions that use those
  uint32_t leftOutInstruments = 0;  // presets left with no region
  uint32_t paddedSamples = 0;       // empty samples given one silent sample
};

// "data" anywhere in a name becomes "Data", so that the bank scan cannot take it for a tag.
std::string BankName(const std::string& name);

// Resamples every kept sample to 22,050 Hz (libsamplerate's best sinc converter) and makes
// the instrument list. "" or what is wrong (a sample rate out of the converter's range).
std::string PlanBank(const SoundFont& font, BankPlan& plan);

// The DLS file. `dataTags` receives the offset of every wave's "data" chunk, in wave order.
std::vector<uint8_t> WriteDls(const BankPlan& plan, std::vector<size_t>* dataTags = nullptr);

// One "data" tag as the program's bank scan finds it.
struct BankTag {
  size_t offset;  // of the tag
  uint32_t length;  // the chunk's bytes as the scan takes them (clamped to the bytes read)
};
// The tags the program's scan takes from a bank file: in the first 10,485,759 bytes, at any
// offset, at most 512, resuming after each chunk's samples.
std::vector<BankTag> ScanBankTags(const uint8_t* bytes, size_t size);

// A wave of a DLS file, as `marrowfen-bank list` shows it.
struct DlsWaveInfo {
  std::string name;
  size_t dataTag = 0;     // offset of its "data" chunk
  uint32_t dataBytes = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  int rootKey = -1;       // -1 when the wave has no wsmp chunk
  BankLoop loop;
};
// Reads the wave pool of a DLS file: "" or "byte N: what is wrong".
std::string ReadDlsWaves(const uint8_t* bytes, size_t size, std::vector<DlsWaveInfo>& waves);
