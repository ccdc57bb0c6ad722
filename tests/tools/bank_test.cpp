/*
 * Tests the SoundFont-to-DLS bank pipeline. ReadSoundFont parses and checks an SF2, PlanBank turns
 * it into waves and instruments, and WriteDls serialises the plan. The result is read back both by
 * the engine's LoadSampleBank scan and by ReadDlsWaves. A hand-built fixture drives every step,
 * and byte-patched copies of it check that malformed files are refused with the offset of the
 * fault. The bank tool also runs as a separate process to check its exit status, messages and
 * output files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/sf2_test_files.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/dls_bank.h"
#include "tools/common/output_file.h"
#include "core/kernels.h"
#include "tools/common/sf2_file.h"
#include "units/sample_bank.h"
#include "tests/support/test_engine.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
// One engine record is shared by all tests here. Each test frees the sample bank it loaded before
// returning.
Engine& engine = *testEngine;

// Three samples (one at the bank's rate, one at twice it whose name holds "data", one whose
// pitch is unknown), an instrument with a global zone and two key-split zones, a drum kit.
std::vector<uint8_t> Fixture() {
  // The ramp values (i * 300 - 15000) are later compared with the engine's decoded doubles. The
  // name "metadata" contains "data", which WriteDls must alter so the tag scan does not take it
  // for a chunk. Click's pitch of 255 is the unknown-pitch case, which the plan turns into unity
  // note 60.
  std::vector<int16_t> ramp, wave, click(10, 1000);
  for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<int16_t>(i * 300 - 15000));
  for (int i = 0; i < 200; ++i) wave.push_back(static_cast<int16_t>((i % 20) * 1000 - 10000));
  const std::vector<FixtureSample> samples = {
      {"Ramp22050", ramp, 22050, 69, -5, 20, 80},
      {"metadata", wave, 44100, 60, 0, 50, 150},
      {"Click", click, 22050, 255, 0, 0, 0},
  };
  const std::vector<FixtureLayer> instruments = {
      {"Lead", 0, 0,
       {{{kGenInitialAttenuation, 20}},
        {{kGenKeyRange, KeyRange(0, 63)}, {kGenSampleModes, 1}, {kGenSampleId, 0}},
        {{kGenKeyRange, KeyRange(64, 127)}, {kGenOverridingRootKey, 72}, {kGenCoarseTune, 2}, {kGenSampleModes, 3},
         {kGenSampleId, 1}}}},
      {"Kit", 0, 0, {{{kGenKeyRange, KeyRange(36, 36)}, {kGenSampleId, 2}}}},
  };
  const std::vector<FixtureLayer> presets = {
      {"Lead Synth", 80, 0, {{{kGenKeyRange, KeyRange(10, 100)}}, {{kGenFineTune, 7}, {kGenInstrument, 0}}}},
      {"Drums", 0, 128, {{{kGenInstrument, 1}}}},
  };
  return BuildSoundFont(samples, instruments, presets);
}

// Returns the offset of the first 4-byte id in bytes, or bytes.size() if it is absent. Callers add
// 8 to skip the id and the length field and reach the chunk body.
size_t Find(const std::vector<uint8_t>& bytes, const char* id) {
  auto it = std::search(bytes.begin(), bytes.end(), id, id + 4);
  return static_cast<size_t>(it - bytes.begin());
}

// Writes little-endian, which is RIFF's byte order.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

TEST(SoundFont, ReaderKeepsSamplesZonesAndGenerators) {
  const std::vector<uint8_t> bytes = Fixture();
  SoundFont font;
  ASSERT_EQ(ReadSoundFont(bytes.data(), bytes.size(), font), "");
  EXPECT_EQ(font.name, "Fixture");
  ASSERT_EQ(font.samples.size(), 3u);
  EXPECT_EQ(font.samples[1].name, "metadata");
  EXPECT_EQ(font.samples[1].end - font.samples[1].start, 200u);
  EXPECT_EQ(font.samples[1].sampleRate, 44100u);
  EXPECT_EQ(font.samples[0].pitchCorrection, -5);
  EXPECT_EQ(Sf2SampleAt(font, font.samples[0].start + 99), 99 * 300 - 15000);
  ASSERT_EQ(font.instruments.size(), 2u);
  EXPECT_TRUE(font.instruments[0].hasGlobal);
  ASSERT_EQ(font.instruments[0].zones.size(), 2u);
  EXPECT_EQ(*font.instruments[0].zones[1].Find(kGenOverridingRootKey), 72);
  ASSERT_EQ(font.presets.size(), 2u);
  EXPECT_EQ(font.presets[1].bank, 128);
  EXPECT_FALSE(font.presets[1].hasGlobal);
}

TEST(SoundFont, MalformedFilesAreRefusedWithTheirPlace) {
  const std::vector<uint8_t> good = Fixture();
  // These are the body offsets of the pdta sub-chunks. Records sit at fixed strides from them: 46
  // bytes per sample header, 38 per preset header, and 4 per bag or generator.
  const size_t shdr = Find(good, "shdr") + 8, igen = Find(good, "igen") + 8, pgen = Find(good, "pgen") + 8;
  const size_t phdr = Find(good, "phdr") + 8, pbag = Find(good, "pbag") + 8;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  // Each case patches a fresh copy of the good fixture, so one corruption never masks another.
  auto add = [&](const char* name, const std::string& message, auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back(Case{name, b, message});
  };
  add("empty", "byte 0: not a SoundFont 2 file", [](auto& b) { b.clear(); });
  add("other form", "byte 0: not a SoundFont 2 file", [](auto& b) { b[11] = 'x'; });
  // Dropping 100 bytes leaves the RIFF length claiming more than the file holds. The fault is
  // reported at that length field, byte 4.
  add("cut short", "byte 4: chunk 'RIFF' of", [](auto& b) { b.resize(b.size() - 100); });
  add("no smpl", "byte 0: no sample data", [](auto& b) { b[Find(b, "smpl") + 3] = 'x'; });
  add("no imod", "byte " + std::to_string(Find(good, "pdta") - 8) + ": preset data without its imod chunk",
      [](auto& b) { b[Find(b, "imod")] = 'x'; });
  // Sample 0's end field, at offset 24 after the 20-byte name and the start, is set far past smpl.
  // The error points at offset 20, where the span begins.
  add("sample past smpl", "byte " + std::to_string(shdr + 20) + ": sample 0 'Ramp22050' spans samples",
      [&](auto& b) { Put32(b, shdr + 24, 1u << 30); });
  // The sample type field sits at offset 44 of sample 1's header; 0x8001 sets the ROM bit.
  add("ROM sample", "byte " + std::to_string(shdr + 46 + 44) + ": sample 1 'metadata' lives in a sound card's ROM",
      [&](auto& b) { Put16(b, shdr + 46 + 44, 0x8001); });
  // The sample rate field sits at offset 36 of sample 2's header.
  add("rate 0", "byte " + std::to_string(shdr + 2 * 46 + 36) + ": sample 2 'Click' has a sample rate of 0",
      [&](auto& b) { Put32(b, shdr + 2 * 46 + 36, 0); });
  // igen: the global zone's attenuation, then zone 1 (three generators, the sample last).
  add("sample link beyond", "byte " + std::to_string(igen + 3 * 4 + 2) + ": instrument 'Lead' links to sample 9 of 3",
      [&](auto& b) { Put16(b, igen + 3 * 4 + 2, 9); });
  // pgen holds the preset's global key range, then zone 1's fine tune and instrument. The amount
  // of the third generator, the instrument link, is therefore at 2 * 4 + 2.
  add("instrument link beyond", "byte " + std::to_string(pgen + 2 * 4 + 2) + ": preset 'Lead Synth' links to instrument 5",
      [&](auto& b) { Put16(b, pgen + 2 * 4 + 2, 5); });
  // The bag index sits at offset 24 of each 38-byte preset header. Setting preset 1's index to 0
  // and preset 0's to 1 makes the indices run backwards.
  add("zone index going back", "byte " + std::to_string(phdr + 38 + 24) + ": preset 1's zone index lies before",
      [&](auto& b) { Put16(b, phdr + 38 + 24, 0); Put16(b, phdr + 24, 1); });
  // Record 2 is the header after the last preset; its bag index 200 lies past the 4 zones named in
  // the message.
  add("zone index beyond", "byte " + std::to_string(phdr + 2 * 38 + 24) + ": zone index 200 beyond the 4 zones",
      [&](auto& b) { Put16(b, phdr + 2 * 38 + 24, 200); });
  // pbag + 3 * 4 is the generator index of bag 3, the entry after the three preset zones.
  add("generator index beyond", "byte " + std::to_string(pbag + 3 * 4) + ": zone 3's generator index 500",
      [&](auto& b) { Put16(b, pbag + 3 * 4, 500); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundFont font;
    const std::string error = ReadSoundFont(c.bytes.data(), c.bytes.size(), font);
    // Only the start of each message is fixed, so trailing detail can vary without breaking the
    // test.
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
  }
}

// Traces the plan's derived values. Wave 1 is resampled from 44,100 Hz to 22,050 Hz, going from
// 200 to 100 samples, and its loop 50–150 becomes start 25, length 50. The low region's fine tune
// adds the sample's -5 correction to the preset's 7.
TEST(Bank, FixtureBecomesWavesTheEngineScanFindsAndAnInstrumentList) {
  const std::vector<uint8_t> bytes = Fixture();
  SoundFont font;
  ASSERT_EQ(ReadSoundFont(bytes.data(), bytes.size(), font), "");
  BankPlan plan;
  ASSERT_EQ(PlanBank(font, plan), "");
  ASSERT_EQ(plan.waves.size(), 3u);
  EXPECT_EQ(plan.waves[0].samples.size(), 100u);  // already at 22,050 Hz: copied
  EXPECT_EQ(plan.waves[1].samples.size(), 100u);  // 200 at 44,100 Hz
  EXPECT_EQ(plan.waves[1].name, "metadata");

  ASSERT_EQ(plan.instruments.size(), 2u);
  const BankInstrument& lead = plan.instruments[0];
  EXPECT_EQ(lead.program, 80u);
  EXPECT_EQ(lead.bank, 0u);
  ASSERT_EQ(lead.regions.size(), 2u);
  const BankRegion& low = lead.regions[0];
  const BankRegion& high = lead.regions[1];
  EXPECT_EQ(low.keyLow, 10);  // the preset's global range cuts the instrument's
  EXPECT_EQ(low.keyHigh, 63);
  EXPECT_EQ(low.unityNote, 69);
  EXPECT_EQ(low.fineTune, -5 + 7);
  EXPECT_EQ(low.attenuation, -20 * 65536);
  EXPECT_TRUE(low.loop.on);
  EXPECT_EQ(low.loop.start, 20u);
  EXPECT_EQ(low.loop.length, 60u);
  EXPECT_EQ(high.keyLow, 64);
  EXPECT_EQ(high.keyHigh, 100);
  EXPECT_EQ(high.unityNote, 72 - 2);  // overriding root key, two semitones of coarse tune
  EXPECT_EQ(high.fineTune, 7);
  EXPECT_EQ(high.loop.start, 25u);    // the loop at half the rate
  EXPECT_EQ(high.loop.length, 50u);
  EXPECT_EQ(plan.instruments[1].bank, 0x80000000u);
  ASSERT_EQ(plan.instruments[1].regions.size(), 1u);
  EXPECT_EQ(plan.instruments[1].regions[0].unityNote, 60);  // unknown pitch
  EXPECT_FALSE(plan.instruments[1].regions[0].loop.on);

  std::vector<size_t> tags;
  const std::vector<uint8_t> dls = WriteDls(plan, &tags);
  // Nothing but the three sample chunks holds "data": the name is changed.
  size_t found = 0;
  // Counts every "data" at every byte offset, overlapping ones included, so the altered name
  // cannot hide.
  for (size_t i = 0; i + 4 <= dls.size(); ++i) found += std::memcmp(dls.data() + i, "data", 4) == 0;
  EXPECT_EQ(found, 3u);
  EXPECT_NE(std::search(dls.begin(), dls.end(), "metaData", "metaData" + 8), dls.end());
  // A 100-sample wave gives waveLength 200 because each sample appears twice in waveData, as the
  // loop below checks; the 10-sample Click gives 20. Slot 3, past the three waves, stays 0.
  LoadSampleBank(engine, dls.data(), static_cast<uint32_t>(dls.size()));
  EXPECT_EQ(engine.sampleBank[0].waveLength, 200u);
  EXPECT_EQ(engine.sampleBank[1].waveLength, 200u);
  EXPECT_EQ(engine.sampleBank[2].waveLength, 20u);
  EXPECT_EQ(engine.sampleBank[3].waveLength, 0u);
  for (int j = 0; j < 100; ++j) {
    // Dividing by 32768 maps the 16-bit values into [-1, 1). Sample 0, -15000, reads as
    // -0.457763671875.
    const double expected = (j * 300 - 15000) / 32768.0;
    ASSERT_EQ(_mm_cvtsd_f64(engine.sampleBank[0].waveData[2 * j]), expected) << j;
    ASSERT_EQ(_mm_cvtsd_f64(engine.sampleBank[0].waveData[2 * j + 1]), expected) << j;
  }
  FreeSampleBank(engine);

  std::vector<DlsWaveInfo> waves;
  ASSERT_EQ(ReadDlsWaves(dls.data(), dls.size(), waves), "");
  ASSERT_EQ(waves.size(), 3u);
  EXPECT_EQ(waves[1].name, "metaData");
  EXPECT_EQ(waves[0].rootKey, 69);
  EXPECT_EQ(waves[2].rootKey, 60);
  EXPECT_TRUE(waves[0].loop.on);
  EXPECT_EQ(waves[1].loop.start, 25u);
  EXPECT_FALSE(waves[2].loop.on);
  // Each wave's dataTag must equal the offset WriteDls reported, which ties the reader to the
  // writer.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(waves[i].dataTag, tags[i]);
}

TEST(Bank, ScanFollowsTheProgramsRule) {
  // A tag at an odd offset; a chunk of odd length holding "data" in its samples (the scan
  // resumes 13 bytes after its tag, past them); an empty chunk; a length running past the end
  // (clamped to the bytes there). A tag right after a chunk would be skipped: fillers 'y', 'z'.
  std::vector<uint8_t> b;
  auto add = [&](std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); };
  add({'x', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4, 'y'});
  add({'d', 'a', 't', 'a', 5, 0, 0, 0, 'd', 'a', 't', 'a', 9});
  add({'d', 'a', 't', 'a', 0, 0, 0, 0, 'z'});
  add({'d', 'a', 't', 'a', 100, 0, 0, 0, 7, 7});
  const std::vector<BankTag> tags = ScanBankTags(b.data(), b.size());
  // Trace of the expected tags: the tag at 1 has 4 bytes, and the next is found at 14. At 14, the
  // 5-byte body holds an inner "data" at 22, which the scan passes over; the next tag is at 27.
  // The empty chunk at 27 is followed by 'z' at 35, and the last tag at 36 has only 2 of its 100
  // bytes left.
  const std::vector<std::pair<size_t, uint32_t>> expected = {{1, 4}, {14, 5}, {27, 0}, {36, 2}};
  ASSERT_EQ(tags.size(), expected.size());
  LoadSampleBank(engine, b.data(), static_cast<uint32_t>(b.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].offset, expected[i].first) << i;
    EXPECT_EQ(tags[i].length, expected[i].second) << i;
    // The engine's waveLength for each slot equals the scanned length, so LoadSampleBank and
    // ScanBankTags follow one rule. The slot after the last stays 0.
    EXPECT_EQ(engine.sampleBank[i].waveLength, tags[i].length) << i;
  }
  EXPECT_EQ(engine.sampleBank[tags.size()].waveLength, 0u);
  FreeSampleBank(engine);
}

// A refused build must exit with status 2, leave the existing output untouched and create nothing.
// The folder still holds only broken.sf2 and old.dls.
TEST(BankTool, RefusedInputLeavesNoOutputAndListShowsWaves) {
  ScratchFolder dir("bank-tool");
  std::vector<uint8_t> broken = Fixture();
  // Halving the fixture cuts the RIFF chunk short, as in the "cut short" case above.
  broken.resize(broken.size() / 2);
  WriteBytes(dir / "broken.sf2", broken);
  WriteBytes(dir / "old.dls", {1, 2, 3});
  ToolResult r = RunTool(MARROWFEN_BANK_TOOL, "build '" + dir / "broken.sf2" + "' -o '" + dir / "old.dls" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("broken.sf2: byte 4: chunk 'RIFF'"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir / "old.dls"), std::string("\1\2\3"));
  EXPECT_EQ(dir.Files().size(), 2u);

  WriteBytes(dir / "in.sf2", Fixture());
  r = RunTool(MARROWFEN_BANK_TOOL, "build '" + dir / "in.sf2" + "' -o '" + dir / "out.dls" + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool(MARROWFEN_BANK_TOOL, "list '" + dir / "out.dls" + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 waves for BankWave"), std::string::npos) << r.out;
  // The listing shows the renamed metaData with its 100 resampled frames. Its loop, 25 to 75 of
  // 100, is printed as 0.2500-0.7500.
  EXPECT_NE(r.out.find("    1  metaData                    100     0.005      200  72 C5    0.2500-0.7500"),
            std::string::npos)
      << r.out;
  r = RunTool(MARROWFEN_BANK_TOOL, "list '" + dir / "in.sf2" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("in.sf2: byte 0: not a DLS file"), std::string::npos) << r.err;
  // Every malformed command line must exit with status 2 and point to --help.
  for (const char* args : {"", "build", "build x.sf2", "list", "list a b", "make x"}) {
    r = RunTool(MARROWFEN_BANK_TOOL, args, dir);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("see --help"), std::string::npos) << args << ": " << r.err;
  }
}
