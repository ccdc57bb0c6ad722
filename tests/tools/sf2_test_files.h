// Small SoundFont 2 files built in code for the reader's and the bank builder's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/riff.h"

// Holds one sample's points and header fields; the points are written as 16-bit words into smpl,
// and the loop points are added to the sample's start there when its shdr record is written.
struct FixtureSample {
  std::string name;
  std::vector<int16_t> data;
  uint32_t rate;
  uint8_t pitch;
  int8_t correction;
  uint32_t loopStart, loopEnd;  // relative to the sample's start
};

// Serves for both instruments and presets; each zone's generator pairs are written in order into
// igen or pgen, and the bag indices count zones across all layers of the list.
struct FixtureLayer {
  std::string name;
  uint16_t program = 0, bank = 0;                               // presets only
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> zones;  // generators (type, amount)
};

// Packs the low key into the low byte and the high key into the high byte: KeyRange(60, 72) is 60
// | 72 << 8 = 18492.
inline uint16_t KeyRange(uint8_t low, uint8_t high) { return static_cast<uint16_t>(low | high << 8); }

inline std::vector<uint8_t> BuildSoundFont(const std::vector<FixtureSample>& samples,
                                           const std::vector<FixtureLayer>& instruments,
                                           const std::vector<FixtureLayer>& presets) {
  constexpr uint32_t kGap = 46;  // zero samples after each sample, as the format asks
  RiffWriter w;
  // Pads the name with zeros to 20 bytes; a name of 20 characters or more is cut to 20 and has no
  // terminating zero.
  auto name = [&](const std::string& n) {
    char field[20] = {};
    std::memcpy(field, n.data(), n.size() < 20 ? n.size() : 20);
    w.Raw(field, 20);
  };
  const size_t riff = w.Begin("RIFF", "sfbk");
  const size_t info = w.Begin("LIST", "INFO");
  const size_t ifil = w.Begin("ifil");
  w.U16(2);
  w.U16(1);
  w.End(ifil);
  const size_t inam = w.Begin("INAM");
  w.Raw("Fixture\0", 8);
  w.End(inam);
  w.End(info);

  const size_t sdta = w.Begin("LIST", "sdta");
  const size_t smpl = w.Begin("smpl");
  std::vector<uint32_t> starts;
  for (const FixtureSample& s : samples) {
    // Each sample's start is counted in points from the first point of smpl: the byte offset past
    // smpl's 8 bytes of id and size, halved. A first sample of 100 points starts at 0, and the
    // next one at 100 + 46 = 146.
    starts.push_back(static_cast<uint32_t>((w.Position() - smpl - 8) / 2));
    for (int16_t v : s.data) w.U16(static_cast<uint16_t>(v));
    w.Zeros(2 * kGap);
  }
  w.End(smpl);
  w.End(sdta);

  const size_t pdta = w.Begin("LIST", "pdta");
  // Writes one hierarchy's header, bag, modulator and generator chunks; header records hold the
  // index of their first bag, and a preset's record carries 12 extra zero bytes.
  auto layers = [&](const char* headerId, const char* bagId, const char* modId, const char* genId,
                    const std::vector<FixtureLayer>& list, bool isPreset) {
    const size_t h = w.Begin(headerId);
    uint16_t bag = 0;
    for (const FixtureLayer& l : list) {
      name(l.name);
      if (isPreset) {
        w.U16(l.program);
        w.U16(l.bank);
      }
      w.U16(bag);
      if (isPreset) w.Zeros(12);
      // Layers of 2 and 1 zones get bags 0 and 2, and the closing record gets 3.
      bag = static_cast<uint16_t>(bag + l.zones.size());
    }
    // The closing record has the same layout as the others, with its bag index equal to the total
    // number of zones.
    name(isPreset ? "EOP" : "EOI");
    if (isPreset) w.Zeros(4);
    w.U16(bag);
    if (isPreset) w.Zeros(12);
    w.End(h);
    const size_t b = w.Begin(bagId);
    uint16_t gen = 0;
    for (const FixtureLayer& l : list) {
      for (const auto& zone : l.zones) {
        // A zone's bag holds its first generator index and a modulator index that stays 0, since
        // no modulators are written.
        w.U16(gen);
        w.U16(0);
        gen = static_cast<uint16_t>(gen + zone.size());
      }
    }
    w.U16(gen);
    w.U16(0);
    w.End(b);
    const size_t m = w.Begin(modId);
    // A single all-zero modulator record of 10 bytes, the list's closing one.
    w.Zeros(10);
    w.End(m);
    const size_t g = w.Begin(genId);
    for (const FixtureLayer& l : list) {
      for (const auto& zone : l.zones) {
        for (auto [type, amount] : zone) {
          w.U16(type);
          w.U16(amount);
        }
      }
    }
    // The closing generator record: 4 zero bytes after every zone's pairs.
    w.Zeros(4);
    w.End(g);
  };
  // Presets, instruments and then sample headers, the order SoundFont 2 gives the pdta chunks.
  layers("phdr", "pbag", "pmod", "pgen", presets, true);
  layers("inst", "ibag", "imod", "igen", instruments, false);
  const size_t shdr = w.Begin("shdr");
  for (size_t i = 0; i < samples.size(); ++i) {
    const FixtureSample& s = samples[i];
    name(s.name);
    w.U32(starts[i]);
    // The end is one past the last point, so the 46 zeros after it are not part of the sample.
    w.U32(starts[i] + static_cast<uint32_t>(s.data.size()));
    w.U32(starts[i] + s.loopStart);
    w.U32(starts[i] + s.loopEnd);
    w.U32(s.rate);
    w.U8(s.pitch);
    w.U8(static_cast<uint8_t>(s.correction));
    w.U16(0);
    w.U16(1);  // mono
  }
  name("EOS");
  // Twenty name bytes and 26 zeros give the closing EOS record the 46 bytes of every shdr record.
  w.Zeros(26);
  w.End(shdr);
  w.End(pdta);
  w.End(riff);
  return std::move(w.bytes());
}
