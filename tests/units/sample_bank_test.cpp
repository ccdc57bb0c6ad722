// The bank scan, on bank bytes built here: where tags are found, what a chunk becomes, where
// the scan resumes, and what happens at the edges of the bytes read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "tests/support/engine_harness.h"
#include "units/sample_bank.h"
#include "tests/support/test_engine.h"

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
Engine& engine = *testEngine;

// Bank bytes, appended piece by piece.
struct BankBytes {
  std::vector<uint8_t> bytes;

  BankBytes& Text(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  BankBytes& U32(uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return *this;
  }
  BankBytes& Sample(int16_t s) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    return *this;
  }
  BankBytes& Byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  // A whole chunk: tag, byte length, samples.
  BankBytes& Chunk(std::initializer_list<int16_t> samples) {
    Text("data").U32(static_cast<uint32_t>(2 * samples.size()));
    for (int16_t s : samples) Sample(s);
    return *this;
  }
};

// Each wave as the list of its entries' left lanes; checks that both lanes agree.
std::vector<std::vector<double>> Waves() {
  std::vector<std::vector<double>> waves;
  for (const SampleBankWave& wave : engine.sampleBank) {
    if (wave.waveData == nullptr) break;
    std::vector<double> entries;
    for (uint32_t e = 0; e < wave.waveLength; ++e) {
      EXPECT_EQ(Lane0(wave.waveData[e]), Lane1(wave.waveData[e])) << "entry " << e;
      entries.push_back(Lane0(wave.waveData[e]));
    }
    waves.push_back(entries);
  }
  return waves;
}

class SampleBankScan : public ::testing::Test {
 protected:
  void TearDown() override { FreeSampleBank(engine); }
};

struct ScanCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::vector<double>> waves;
};

TEST_F(SampleBankScan, FindsChunksByTheScanRule) {
  const double half = 0.5, quarter = 0.25;
  const std::vector<ScanCase> cases = {
      {"one chunk, each sample twice", BankBytes().Chunk({0x4000, -0x4000}).bytes,
       {{half, half, -half, -half}}},
      {"full scale", BankBytes().Chunk({32767, -32768}).bytes,
       {{32767 / 32768.0, 32767 / 32768.0, -1.0, -1.0}}},
      {"tag at an odd offset", BankBytes().Text("RIFF?").Chunk({0x2000}).bytes, {{quarter, quarter}}},
      // The letters inside a text chunk are a tag too; length 5 gives 5 entries, the last 0.0,
      // and the scan resumes 13 bytes after that tag, where the next tag is found.
      {"text chunk letters, odd length",
       BankBytes().Text("INFOmetadata").U32(5).Sample(0x4000).Sample(0x2000).Byte('x').Chunk({0x4000}).bytes,
       {{half, half, quarter, quarter, 0.0}, {half, half}}},
      // After an even chunk the byte right after its samples is skipped: a tag there is lost.
      {"tag right after an even chunk is skipped", BankBytes().Chunk({0x4000}).Chunk({0x2000}).bytes,
       {{half, half}}},
      {"tag one byte later is found", BankBytes().Chunk({0x4000}).Byte(0).Chunk({0x2000}).bytes,
       {{half, half}, {quarter, quarter}}},
      // The letters inside a chunk's sample bytes are never a tag.
      {"tag inside sample bytes", BankBytes().Text("data").U32(8).Text("data").U32(0).bytes,
       {{static_cast<int16_t>('a' << 8 | 'd') / 32768.0, static_cast<int16_t>('a' << 8 | 'd') / 32768.0,
         static_cast<int16_t>('a' << 8 | 't') / 32768.0, static_cast<int16_t>('a' << 8 | 't') / 32768.0,
         0.0, 0.0, 0.0, 0.0}}},
      {"empty chunk", BankBytes().Text("data").U32(0).Byte(0).Chunk({0x2000}).bytes, {{}, {quarter, quarter}}},
      {"no tag", BankBytes().Text("RIFF dat atad DATA").bytes, {}},
  };
  for (const ScanCase& c : cases) {
    LoadSampleBank(engine, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(Waves(), c.waves) << c.name;
    FreeSampleBank(engine);
  }
}

// A chunk whose length runs past the bytes read keeps the samples that are there; its length
// and its allocation come from that clamped length (ASan checks the writes), also where the
// stated length times 16 would wrap in 32 bits.
TEST_F(SampleBankScan, TruncatedChunksKeepWhatIsThere) {
  const double half = 0.5;
  const std::vector<ScanCase> cases = {
      {"length past the end", BankBytes().Text("data").U32(100).Sample(0x4000).Sample(-0x4000).bytes,
       {{half, half, -half, -half}}},
      {"odd bytes left", BankBytes().Text("data").U32(100).Sample(0x4000).Byte(7).bytes, {{half, half, 0.0}}},
      {"length times 16 wraps", BankBytes().Text("data").U32(0x10000001).Sample(0x4000).bytes, {{half, half}}},
      {"largest length", BankBytes().Text("data").U32(0xFFFFFFFF).Sample(0x4000).bytes, {{half, half}}},
      {"no sample bytes", BankBytes().Text("data").U32(4).bytes, {{}}},
      {"length field cut off", BankBytes().Chunk({0x4000}).Byte(0).Text("data").Byte(4).Byte(0).bytes,
       {{half, half}, {}}},
      {"tag is the last four bytes", BankBytes().Chunk({0x4000}).Byte(0).Text("data").bytes, {{half, half}, {}}},
      {"tag cut off at the end", BankBytes().Chunk({0x4000}).Byte(0).Text("dat").bytes, {{half, half}}},
  };
  for (const ScanCase& c : cases) {
    // An exact-size copy, so that a read past the bytes is caught.
    auto* bytes = new uint8_t[c.bytes.size()];
    std::copy(c.bytes.begin(), c.bytes.end(), bytes);
    LoadSampleBank(engine, bytes, static_cast<uint32_t>(c.bytes.size()));
    delete[] bytes;
    EXPECT_EQ(Waves(), c.waves) << c.name;
    FreeSampleBank(engine);
  }
}

TEST_F(SampleBankScan, KeepsTheFirst512ChunksAndIgnoresTheRest) {
  BankBytes bank;
  for (int k = 0; k < 600; ++k) bank.Chunk({static_cast<int16_t>(k)}).Byte(0);
  LoadSampleBank(engine, bank.bytes.data(), static_cast<uint32_t>(bank.bytes.size()));
  auto waves = Waves();
  ASSERT_EQ(waves.size(), 512u);
  EXPECT_EQ(waves[0], (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(waves[511], (std::vector<double>{511 / 32768.0, 511 / 32768.0}));
}

TEST_F(SampleBankScan, NoBytesLeaveTheBankEmpty) {
  const uint8_t none[1] = {0};
  LoadSampleBank(engine, nullptr, 0);
  LoadSampleBank(engine, none, 0);
  for (const SampleBankWave& wave : engine.sampleBank) {
    EXPECT_EQ(wave.waveLength, 0u);
    EXPECT_EQ(wave.waveData, nullptr);
  }
}

TEST(BankFile, MissingFileGivesNoBytesAndSaysWhy) {
  std::string error;
  auto bytes = ReadBankFile("/nonexistent/marrowfen/gm.dls", &error);
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(error.find("/nonexistent/marrowfen/gm.dls"), std::string::npos) << error;
}

TEST(BankFile, ReadsAtMostTheLimit) {
  std::string path = ::testing::TempDir() + "marrowfen_bank_limit.dls";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> big(size_t{kMaxBankFileBytes} + 5, 0x11);
  std::fwrite(big.data(), 1, big.size(), file);
  std::fclose(file);
  std::string error;
  auto bytes = ReadBankFile(path, &error);
  std::remove(path.c_str());
  EXPECT_EQ(error, "");
  EXPECT_EQ(bytes.size(), size_t{kMaxBankFileBytes});
}

}  // namespace
