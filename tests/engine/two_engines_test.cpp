// Two engines at once: each keeps all of its state in its own record, so two pieces rendered on
// two threads at the same time give, byte for byte, what each gives alone. The ThreadSanitizer
// build runs this test too.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/bank_lookup.h"
#include "app/platform/thread.h"
#include "core/engine_state.h"
#include "core/numerics.h"
#include "data/embedded_piece.h"
#include "engine/engine.h"
#include "engine/patch_file.h"
#include "engine/render.h"
#include "sequencer/song_file.h"
#include "tools/common/random_patch.h"
#include "units/sample_bank.h"

namespace {

// Enough of a piece to start and release voices, run delays and draw noise; short enough for
// the sanitizer builds.
constexpr uint32_t kTicks = 600;

struct Piece {
  PatchData patch;
  std::vector<uint8_t> song;  // stored bytes; each render decodes its own copy
  std::vector<uint8_t> bank;
};

struct Render {
  const Piece* piece = nullptr;
  std::vector<uint64_t> bits;  // both lanes of every sample
  uint32_t voicesStarted = 0;
  bool noiseDrawn = false;
};

void RenderEntry(void* raw) {
  auto* render = static_cast<Render*>(raw);
  const Piece& piece = *render->piece;
  std::vector<uint8_t> song = piece.song;
  auto engine = std::make_unique<Engine>();
  InitEngine(*engine, song.data(), piece.patch.words.data(), piece.patch.firstMonoWord, piece.patch.firstStereoWord,
             piece.patch.wordCount(), piece.bank.empty() ? nullptr : piece.bank.data(),
             static_cast<uint32_t>(piece.bank.size()));
  {
    RenderNumerics numerics;
    BeginRender(*engine);
    std::vector<StereoPair> tick(engine->samplesPerTick);
    uint32_t position = 0;
    for (uint32_t t = 0; t < kTicks; ++t) {
      position = RunTick(*engine, position, tick.data());
      for (StereoPair v : tick) {
        uint64_t lanes[2];
        std::memcpy(lanes, &v, sizeof lanes);
        render->bits.push_back(lanes[0]);
        render->bits.push_back(lanes[1]);
      }
    }
  }
  render->voicesStarted = engine->voiceSerial;
  render->noiseDrawn = engine->noiseState[0] != 1;
  ShutdownEngine(*engine);
}

// Renders each piece on its own thread (deep stacks: building a graph recurses once per node),
// all threads started before any is joined.
void RenderTogether(std::vector<Render>& renders) {
  std::vector<ThreadHandle*> threads;
  for (Render& r : renders) threads.push_back(StartThread(RenderEntry, &r, kRenderThreadStackBytes, "two-engines"));
  for (ThreadHandle* t : threads) {
    ASSERT_NE(t, nullptr);
    JoinThread(t);
  }
}

Piece EmbeddedPiece() {
  Piece p;
  std::string error;
  EXPECT_TRUE(LoadPatchBytes(EmbeddedPatch().data, EmbeddedPatch().size, "embedded patch", p.patch, error)) << error;
  EXPECT_TRUE(LoadSongBytes(EmbeddedSong().data, EmbeddedSong().size, "embedded song", p.song, error)) << error;
  // Found as the program finds it: next to the tests on Linux, the system folder under Wine.
  p.bank = ReadBankFile(FindBankFile(), &error);
  EXPECT_FALSE(p.bank.empty()) << error;
  return p;
}

// A random piece that starts voices and draws noise, with a small bank of its own.
Piece RandomPieceWithVoicesAndNoise() {
  for (uint64_t seed = 1; seed < 1000; ++seed) {
    RandomDraws draws;
    draws.state = seed * 0x2545F4914F6CDD1Du;
    RandomPiece random = MakeRandomPiece(draws);
    Piece p{random.patch, random.song, {}};
    for (uint32_t length : {300u, 7u}) {
      for (char c : std::string("data")) p.bank.push_back(static_cast<uint8_t>(c));
      for (int i = 0; i < 4; ++i) p.bank.push_back(static_cast<uint8_t>(length >> (8 * i)));
      for (uint32_t i = 0; i < length; ++i) p.bank.push_back(static_cast<uint8_t>(i * 53 + 1));
    }
    std::vector<Render> trial(1);
    trial[0].piece = &p;
    RenderTogether(trial);
    if (trial[0].voicesStarted > 0 && trial[0].noiseDrawn) return p;
  }
  ADD_FAILURE() << "no random piece with voices and noise";
  return {};
}

TEST(TwoEngines, RenderSideBySideAsEachRendersAlone) {
  const Piece pieces[] = {EmbeddedPiece(), RandomPieceWithVoicesAndNoise()};
  std::vector<Render> alone(2), together(2);
  for (int i = 0; i < 2; ++i) {
    alone[i].piece = together[i].piece = &pieces[i];
    std::vector<Render> one(1, alone[i]);
    RenderTogether(one);
    alone[i] = one[0];
  }
  RenderTogether(together);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(alone[i].bits.size(), together[i].bits.size()) << "piece " << i;
    EXPECT_TRUE(alone[i].bits == together[i].bits) << "piece " << i << " differs when rendered beside the other";
  }
  EXPECT_GT(alone[0].voicesStarted, 0u);
  EXPECT_TRUE(alone[0].noiseDrawn);
  EXPECT_FALSE(alone[0].bits == alone[1].bits);
}

}  // namespace
