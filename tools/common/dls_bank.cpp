/*
 * Converts a parsed SoundFont into a BankPlan of resampled waves and of instruments with key and
 * velocity regions, writes a plan as DLS bytes, and reads DLS files back in two ways. PlanBank
 * must fill the plan before WriteDls serializes it. WriteDls can report where each wave's data
 * chunk starts, while ScanBankTags finds data tags by a raw byte search, so the two lists can be
 * compared; BankName keeps written names from adding such tags. ReadDlsWaves instead walks the
 * RIFF chunks and gathers each pooled wave's format, root key, loop, name and data chunk position.
 */
#include "tools/common/dls_bank.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/common/riff.h"
#include "units/sample_bank.h"
#include "core/little_endian.h"

namespace {
constexpr uint8_t kFullRangeLow = 0, kFullRangeHigh = 127;
constexpr uint8_t kUnknownPitch = 255;
constexpr uint8_t kDefaultRootKey = 60;
constexpr uint16_t kPercussionBank = 128;
constexpr uint32_t kDlsPercussion = 0x80000000u;
constexpr uint32_t kDlsBankMsbShift = 8;
constexpr int32_t kGainUnitsPerCentibel = 65536;
constexpr int kMaxAttenuationCentibels = 1440;  // the SoundFont's range
constexpr uint16_t kLoopContinuous = 1, kLoopUntilRelease = 3;
constexpr double kMaxConverterRatio = 256.0;  // libsamplerate's limit either way

constexpr uint32_t kWaveFormatPcm = 1;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kWsmpHeaderBytes = 20;
constexpr uint32_t kWaveLoopBytes = 16;
constexpr uint32_t kLoopForward = 0;
constexpr uint32_t kPoolTableHeaderBytes = 8;
constexpr uint32_t kMonoChannel = 1;  // wlnk channel mask: left (and mono)
constexpr size_t kChunkHeader = 8;
constexpr size_t kListHeader = 12;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

struct Range {
  uint8_t low = kFullRangeLow, high = kFullRangeHigh;
};

// The zone's range, else the global zone's, else 0-127; the amount holds the low key in its low
// byte and the high key in its high byte, so 0x7F3C means 60 to 127.
Range RangeOf(const Sf2Zone& zone, const Sf2Zone* global, uint16_t type) {
  const uint16_t* v = zone.Find(type);
  if (v == nullptr && global != nullptr) v = global->Find(type);
  if (v == nullptr) return Range{};
  return Range{static_cast<uint8_t>(*v & 0xFF), static_cast<uint8_t>(*v >> 8)};
}

// An instrument's value: the zone's, else its global zone's, else `fallback`.
int InstrumentValue(const Sf2Layer& layer, const Sf2Zone& zone, uint16_t type, int fallback) {
  const uint16_t* v = zone.Find(type);
  if (v == nullptr && layer.hasGlobal) v = layer.global.Find(type);
  return v == nullptr ? fallback : static_cast<int16_t>(*v);
}

// A preset's value is added to the instrument's: the zone's, else its global zone's, else 0.
int PresetValue(const Sf2Layer& layer, const Sf2Zone& zone, uint16_t type) { return InstrumentValue(layer, zone, type, 0); }

// Copies a sample already at kBankSampleRate; otherwise scales it to floats by 1/32768, runs
// libsamplerate's best sinc converter in one call and converts back to 16 bits. At 44,100 Hz the
// ratio is 0.5, so 1000 samples get a 516-frame buffer: the rounded-up estimate plus 16 spare
// frames.
std::string Resample(const SoundFont& font, const Sf2Sample& s, std::vector<int16_t>& out) {
  const size_t n = s.end - s.start;
  if (s.sampleRate == kBankSampleRate) {
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = Sf2SampleAt(font, s.start + i);
    return "";
  }
  const double ratio = static_cast<double>(kBankSampleRate) / s.sampleRate;
  // A rate of 0 gives an infinite ratio and a 50 Hz rate gives 441; both are refused here.
  if (ratio > kMaxConverterRatio || ratio < 1.0 / kMaxConverterRatio || !src_is_valid_ratio(ratio)) {
    return "sample '" + s.name + "' has a rate of " + std::to_string(s.sampleRate) +
           " Hz, too far from 22,050 Hz to convert";
  }
  std::vector<float> in(n), converted(static_cast<size_t>(std::ceil(n * ratio)) + 16);
  for (size_t i = 0; i < n; ++i) in[i] = Sf2SampleAt(font, s.start + i) / 32768.0f;
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = converted.data();
  data.input_frames = static_cast<long>(n);
  data.output_frames = static_cast<long>(converted.size());
  data.end_of_input = 1;
  data.src_ratio = ratio;
  // An empty sample skips the converter; the zeroed SRC_DATA then reports 0 frames generated and
  // the wave stays empty.
  if (n > 0) {
    const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    if (error != 0) return "sample '" + s.name + "': resampling failed: " + src_strerror(error);
  }
  out.resize(static_cast<size_t>(data.output_frames_gen));
  src_float_to_short_array(converted.data(), out.data(), static_cast<int>(out.size()));
  return "";
}

// The sample's loop in samples of the resampled wave, if it lies within the sample.
BankLoop LoopOf(const Sf2Sample& s, size_t waveLength) {
  BankLoop loop;
  // The loop must lie inside the sample with its start before its end, else it stays off.
  if (!(s.start <= s.loopStart && s.loopStart < s.loopEnd && s.loopEnd <= s.end)) return loop;
  const double ratio = static_cast<double>(kBankSampleRate) / s.sampleRate;
  // Offsets count from the sample's start, scaled by Resample's ratio, rounded and capped at the
  // wave's length: at 44,100 Hz with start 1000, a loop from 1200 to 3200 becomes 100 to 1100,
  // length 1000.
  const auto scale = [&](uint32_t at) {
    return static_cast<uint32_t>(std::min<double>(std::llround((at - s.start) * ratio), waveLength));
  };
  const uint32_t start = scale(s.loopStart), end = scale(s.loopEnd);
  // Rounding or the cap can make a short loop empty; it is then left off.
  if (end <= start) return loop;
  loop.on = true;
  loop.start = start;
  loop.length = end - start;
  return loop;
}

void InfoName(RiffWriter& w, const std::string& name) {
  const size_t info = w.Begin("LIST", "INFO");
  const size_t inam = w.Begin("INAM");
  const std::string safe = BankName(name);
  w.Raw(safe.data(), safe.size());
  w.U8(0);
  w.End(inam);
  w.End(info);
}

// Writes a wsmp chunk: header size, unity note, fine tune, attenuation, options, then a loop count
// of 0 or 1 and one forward loop record when the loop is on; readers find the count at header size
// minus 4.
void SampleInfo(RiffWriter& w, uint8_t unityNote, int16_t fineTune, int32_t attenuation, const BankLoop& loop) {
  const size_t wsmp = w.Begin("wsmp");
  w.U32(kWsmpHeaderBytes);
  w.U16(unityNote);
  w.U16(static_cast<uint16_t>(fineTune));
  w.U32(static_cast<uint32_t>(attenuation));
  w.U32(0);  // options
  w.U32(loop.on ? 1 : 0);
  if (loop.on) {
    w.U32(kWaveLoopBytes);
    w.U32(kLoopForward);
    w.U32(loop.start);
    w.U32(loop.length);
  }
  w.End(wsmp);
}
}  // namespace

// Upper-cases the first letter of each occurrence of data, so names written as raw bytes cannot be
// found by ScanBankTags; the search is case-sensitive and resumes one past each hit, so datadata
// becomes DataData.
std::string BankName(const std::string& name) {
  std::string s = name;
  for (size_t at = s.find("data"); at != std::string::npos; at = s.find("data", at + 1)) s[at] = 'D';
  return s;
}

// Starts from an empty plan, keeps the first kBankMaxWaves samples as waves, then turns every pair
// of preset zone and instrument zone into a region; the first resampling error is returned and
// leaves the plan part-filled.
std::string PlanBank(const SoundFont& font, BankPlan& plan) {
  plan = BankPlan{};
  plan.name = font.name.empty() ? "General MIDI bank" : font.name;
  const size_t kept = std::min(font.samples.size(), kBankMaxWaves);
  plan.leftOutSamples = static_cast<uint32_t>(font.samples.size() - kept);
  for (size_t i = 0; i < kept; ++i) {
    const Sf2Sample& s = font.samples[i];
    BankWave wave;
    wave.name = s.name;
    std::string error = Resample(font, s, wave.samples);
    if (!error.empty()) return error;
    if (wave.samples.empty()) {
      // Other DLS readers drop a wave without samples, and with it the regions that use it.
      wave.samples.push_back(0);
      ++plan.paddedSamples;
    }
    wave.rootKey = s.originalPitch == kUnknownPitch || s.originalPitch > kFullRangeHigh ? kDefaultRootKey
                                                                                          : s.originalPitch;
    wave.fineTune = s.pitchCorrection;
    plan.waves.push_back(std::move(wave));
  }

  // Many SoundFonts leave a sample's own pitch at its default and give the recorded note in
  // the zones that play it (the overriding root key): that note is the wave's root key.
  std::vector<int> zoneRootKey(plan.waves.size(), -1);
  for (const Sf2Layer& preset : font.presets) {
    BankInstrument instrument;
    instrument.name = preset.name;
    instrument.program = preset.program & kFullRangeHigh;
    // Bank 128 becomes the percussion flag bit; any other bank keeps its low 7 bits shifted left
    // by 8, so bank 8 is written as 0x800.
    instrument.bank = preset.bank == kPercussionBank ? kDlsPercussion : (preset.bank & kFullRangeHigh) << kDlsBankMsbShift;
    const Sf2Zone* presetGlobal = preset.hasGlobal ? &preset.global : nullptr;
    for (const Sf2Zone& pz : preset.zones) {
      // The last generator of a zone is read as the instrument index here and as the sample index
      // below, where SoundFont 2 places those generators.
      const Sf2Layer& inst = font.instruments[pz.generators.back().amount];
      const Range pKeys = RangeOf(pz, presetGlobal, kGenKeyRange), pVel = RangeOf(pz, presetGlobal, kGenVelocityRange);
      const Sf2Zone* instGlobal = inst.hasGlobal ? &inst.global : nullptr;
      for (const Sf2Zone& iz : inst.zones) {
        const Range iKeys = RangeOf(iz, instGlobal, kGenKeyRange), iVel = RangeOf(iz, instGlobal, kGenVelocityRange);
        BankRegion r;
        // The preset's and instrument's ranges are intersected, e.g. keys 36-60 and 48-72 give
        // 48-60; an empty intersection drops the pair without being counted.
        r.keyLow = std::max(pKeys.low, iKeys.low);
        r.keyHigh = std::min({pKeys.high, iKeys.high, kFullRangeHigh});
        r.velocityLow = std::max(pVel.low, iVel.low);
        r.velocityHigh = std::min({pVel.high, iVel.high, kFullRangeHigh});
        if (r.keyLow > r.keyHigh || r.velocityLow > r.velocityHigh) continue;
        r.wave = iz.generators.back().amount;
        if (r.wave >= plan.waves.size()) {
          ++plan.leftOutRegions;
          continue;
        }
        const Sf2Sample& s = font.samples[r.wave];
        const int root = InstrumentValue(inst, iz, kGenOverridingRootKey, -1);
        const int coarse = InstrumentValue(inst, iz, kGenCoarseTune, 0) + PresetValue(preset, pz, kGenCoarseTune);
        const int fine = InstrumentValue(inst, iz, kGenFineTune, 0) + PresetValue(preset, pz, kGenFineTune);
        const bool overrides = root >= 0 && root <= kFullRangeHigh;
        // Only the first overriding zone met, in preset order, sets the wave's root key; later
        // ones still use their own root for their own regions.
        if (overrides && zoneRootKey[r.wave] < 0) zoneRootKey[r.wave] = root;
        // Coarse tune from both levels lowers the unity note: an override of 64 with coarse tune
        // +2 gives 62, then clamped to 0-127.
        const int unity = (overrides ? root : plan.waves[r.wave].rootKey) - coarse;
        r.unityNote = static_cast<uint8_t>(std::clamp(unity, 0, int{kFullRangeHigh}));
        r.fineTune = static_cast<int16_t>(s.pitchCorrection + fine);
        const int centibels = std::clamp(InstrumentValue(inst, iz, kGenInitialAttenuation, 0) +
                                             PresetValue(preset, pz, kGenInitialAttenuation),
                                         0, kMaxAttenuationCentibels);
        // Attenuation from both levels is clamped to 0-1440 centibels and stored negative at
        // 65,536 units each, so 60 centibels become -3,932,160.
        r.attenuation = -centibels * kGainUnitsPerCentibel;
        const int modes = InstrumentValue(inst, iz, kGenSampleModes, 0);
        // Only the two looping sample modes give a loop; each region with a loop overwrites the
        // wave's, so the last one processed wins.
        if (modes == kLoopContinuous || modes == kLoopUntilRelease) {
          r.loop = LoopOf(s, plan.waves[r.wave].samples.size());
          if (r.loop.on) plan.waves[r.wave].loop = r.loop;
        }
        instrument.regions.push_back(r);
      }
    }
    if (instrument.regions.empty()) {
      ++plan.leftOutInstruments;
      continue;
    }
    plan.instruments.push_back(std::move(instrument));
  }
  // Applied after all presets, so it changes only the wave's own wsmp root key; regions computed
  // earlier without an override already used the sample's pitch.
  for (size_t i = 0; i < plan.waves.size(); ++i) {
    if (zoneRootKey[i] >= 0) plan.waves[i].rootKey = static_cast<uint8_t>(zoneRootKey[i]);
  }
  return "";
}

// Writes the collection header, the instrument list, the pool table, the wave pool and the bank's
// INFO in that order; a given dataTags is cleared and receives each wave's data chunk offset.
std::vector<uint8_t> WriteDls(const BankPlan& plan, std::vector<size_t>* dataTags) {
  RiffWriter w;
  const size_t riff = w.Begin("RIFF", "DLS ");
  const size_t colh = w.Begin("colh");
  w.U32(static_cast<uint32_t>(plan.instruments.size()));
  w.End(colh);

  const size_t lins = w.Begin("LIST", "lins");
  for (const BankInstrument& inst : plan.instruments) {
    const size_t ins = w.Begin("LIST", "ins ");
    const size_t insh = w.Begin("insh");
    w.U32(static_cast<uint32_t>(inst.regions.size()));
    w.U32(inst.bank);
    w.U32(inst.program);
    w.End(insh);
    const size_t lrgn = w.Begin("LIST", "lrgn");
    for (const BankRegion& r : inst.regions) {
      const size_t rgn = w.Begin("LIST", "rgn ");
      const size_t rgnh = w.Begin("rgnh");
      w.U16(r.keyLow);
      w.U16(r.keyHigh);
      w.U16(r.velocityLow);
      w.U16(r.velocityHigh);
      w.U16(0);  // options
      w.U16(0);  // key group
      w.End(rgnh);
      SampleInfo(w, r.unityNote, r.fineTune, r.attenuation, r.loop);
      const size_t wlnk = w.Begin("wlnk");
      w.U16(0);  // options
      w.U16(0);  // phase group
      w.U32(kMonoChannel);
      w.U32(r.wave);
      w.End(wlnk);
      w.End(rgn);
    }
    w.End(lrgn);
    InfoName(w, inst.name);
    w.End(ins);
  }
  w.End(lins);

  // The pool table's cues are the waves' offsets from the start of the wave pool's contents;
  // they are filled in as the waves are written.
  const size_t ptbl = w.Begin("ptbl");
  w.U32(kPoolTableHeaderBytes);
  w.U32(static_cast<uint32_t>(plan.waves.size()));
  // The cue slots are written as zeros and patched once each wave's position is known.
  const size_t cues = w.Position();
  w.Zeros(4 * plan.waves.size());
  w.End(ptbl);

  const size_t wvpl = w.Begin("LIST", "wvpl");
  // Cues count from the first byte after the wvpl list's 12-byte header, so the first wave's cue
  // is 0.
  const size_t poolStart = wvpl + kListHeader;
  if (dataTags) dataTags->clear();
  for (size_t i = 0; i < plan.waves.size(); ++i) {
    const BankWave& wave = plan.waves[i];
    const size_t list = w.Begin("LIST", "wave");
    w.PatchU32(cues + 4 * i, static_cast<uint32_t>(list - poolStart));
    const size_t fmt = w.Begin("fmt ");
    w.U16(kWaveFormatPcm);
    w.U16(1);  // channels
    w.U32(kBankSampleRate);
    w.U32(kBankSampleRate * kBytesPerSample);
    w.U16(kBytesPerSample);
    w.U16(kBitsPerSample);
    w.U16(0);  // no extra format bytes
    w.End(fmt);
    SampleInfo(w, wave.rootKey, wave.fineTune, 0, wave.loop);
    // Taken before Begin, this is where the data id itself starts, the same offset ScanBankTags
    // reports for this chunk.
    if (dataTags) dataTags->push_back(w.Position());
    const size_t data = w.Begin("data");
    for (int16_t s : wave.samples) w.U16(static_cast<uint16_t>(s));
    w.End(data);
    InfoName(w, wave.name);
    w.End(list);
  }
  w.End(wvpl);

  const size_t info = w.Begin("LIST", "INFO");
  const size_t inam = w.Begin("INAM");
  const std::string name = BankName(plan.name);
  w.Raw(name.data(), name.size());
  w.U8(0);
  w.End(inam);
  const size_t isft = w.Begin("ISFT");
  // sizeof counts the string's terminating zero, so it is written too.
  w.Raw("marrowfen-bank", sizeof "marrowfen-bank");
  w.End(isft);
  w.End(info);
  w.End(riff);
  return std::move(w.bytes());
}

// Searches the first kMaxBankFileBytes bytes for the letters data at any offset, not only at chunk
// boundaries, stopping after kSampleBankCapacity tags. Each hit's stated length is clipped to the
// bytes after its 8-byte header, or 0 when fewer than 8 remain, and the search resumes one byte
// past the even part of the body: a hit at 100 with length 10 or 11 resumes at 119.
std::vector<BankTag> ScanBankTags(const uint8_t* bytes, size_t size) {
  std::vector<BankTag> tags;
  const size_t count = std::min<size_t>(size, kMaxBankFileBytes);
  size_t i = 0;
  while (i < count && tags.size() < kSampleBankCapacity) {
    if (count - i >= 4 && std::memcmp(bytes + i, "data", 4) == 0) {
      const size_t available = count - i >= kChunkHeader ? count - i - kChunkHeader : 0;
      const uint32_t stated = count - i >= kChunkHeader ? ReadU32LE(bytes + i + 4) : 0;
      const uint32_t length = static_cast<uint32_t>(std::min<size_t>(stated, available));
      tags.push_back(BankTag{i, length});
      i += kChunkHeader + 2 * size_t{length / 2};
    }
    i += 1;
  }
  return tags;
}

// Checks the RIFF DLS header, then walks the top level, its lists, the wvpl pool and each wave
// list, collecting fmt, wsmp, data and INFO names; returns the first error as a byte position and
// reason, or an empty string.
std::string ReadDlsWaves(const uint8_t* bytes, size_t size, std::vector<DlsWaveInfo>& waves) {
  waves.clear();
  if (size < kListHeader || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "DLS ", 4) != 0) {
    return At(0, "not a DLS file (no RIFF DLS header)");
  }
  std::vector<RiffChunk> top, lists, pool, parts, info;
  std::string error = ReadRiffChunks(bytes, 0, size, top);
  if (!error.empty()) return error;
  if (!(error = ReadRiffChunks(bytes, top[0].body, top[0].body + top[0].size, lists)).empty()) return error;
  for (const RiffChunk& list : lists) {
    if (!list.IsList("wvpl")) continue;
    if (!(error = ReadRiffChunks(bytes, list.body, list.body + list.size, pool)).empty()) return error;
    for (const RiffChunk& wave : pool) {
      if (!wave.IsList("wave")) continue;
      if (!(error = ReadRiffChunks(bytes, wave.body, wave.body + wave.size, parts)).empty()) return error;
      DlsWaveInfo w;
      bool hasData = false;
      for (const RiffChunk& c : parts) {
        const uint8_t* body = bytes + c.body;
        if (c.Is("fmt ")) {
          // 14 bytes reach the block alignment field at offset 12.
          if (c.size < 14) return At(c.offset + 4, "a wave format chunk of " + std::to_string(c.size) + " bytes");
          w.sampleRate = ReadU32LE(body + 4);
          w.blockAlign = ReadU16LE(body + 12);
        } else if (c.Is("wsmp")) {
          // The header size must be at least 20 and within the chunk, so the loop count read at
          // header minus 4 lies inside it.
          if (c.size < kWsmpHeaderBytes || ReadU32LE(body) < kWsmpHeaderBytes || ReadU32LE(body) > c.size) {
            return At(c.offset + 4, "a wave sample chunk of " + std::to_string(c.size) + " bytes");
          }
          const uint32_t header = ReadU32LE(body);
          w.rootKey = ReadU16LE(body + 4) & kFullRangeHigh;
          const uint32_t loops = ReadU32LE(body + header - 4);
          // Only the first loop record is read, and only when all 16 of its bytes fit.
          if (loops > 0 && c.size >= header + kWaveLoopBytes) {
            w.loop.on = true;
            w.loop.start = ReadU32LE(body + header + 8);
            w.loop.length = ReadU32LE(body + header + 12);
          }
        } else if (c.Is("data")) {
          hasData = true;
          // The chunk's offset, which List compares with ScanBankTags' tag offsets.
          w.dataTag = c.offset;
          w.dataBytes = static_cast<uint32_t>(c.size);
        } else if (c.IsList("INFO")) {
          if (!(error = ReadRiffChunks(bytes, c.body, c.body + c.size, info)).empty()) return error;
          for (const RiffChunk& i : info) {
            if (!i.Is("INAM")) continue;
            // Each INAM appends its text up to a zero byte or the chunk's end, with bytes outside
            // printable ASCII shown as ?.
            for (size_t k = 0; k < i.size && bytes[i.body + k] != 0; ++k) {
              const uint8_t ch = bytes[i.body + k];
              w.name += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
            }
          }
        }
      }
      if (!hasData) return At(wave.offset, "a wave without a data chunk");
      waves.push_back(std::move(w));
    }
  }
  return "";
}
