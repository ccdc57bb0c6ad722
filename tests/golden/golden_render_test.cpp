// The golden render: the SHA-256 of the embedded piece's WAV file, rendered as the program
// renders it, with the sample bank the build makes (build/bin/gm.dls, where the program finds
// it next to itself): the piece plays waves of that bank. Any change in output shows here and
// must be explained when the hash is renewed (MARROWFEN_UPDATE_GOLDEN=1 rewrites
// tests/golden/piece.sha256).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/render_job.h"
#include "app/wav_file.h"
#include "tests/support/sha256.h"

namespace {
const std::string kGoldenFile = std::string(MARROWFEN_SOURCE_DIR) + "/tests/golden/piece.sha256";

std::string RenderEmbeddedPieceHash() {
  RenderJob job;
  std::string error, note;
  EXPECT_TRUE(LoadEmbeddedPiece(job, error)) << error;
  LoadBank(job, MARROWFEN_BANK_FILE, false, note);
  EXPECT_TRUE(PrepareEngine(job, error)) << error;
  EXPECT_TRUE(StartRender(job, RenderHost{}));
  WaitForRender(job);
  Sha256 hash;
  auto header = WavHeader(job.capacityFrames);
  hash.Update(header.data(), header.size());
  hash.Update(job.frames.get(), size_t{job.capacityFrames} * 8);
  ReleaseEngine(job);
  return hash.HexDigest();
}
}  // namespace

TEST(Sha256, KnownDigests) {
  Sha256 empty;
  EXPECT_EQ(empty.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  abc.Update("abc", 3);
  EXPECT_EQ(abc.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(GoldenRender, TheEmbeddedPieceRendersToItsRecordedHash) {
  ASSERT_TRUE(std::filesystem::exists(MARROWFEN_BANK_FILE))
      << MARROWFEN_BANK_FILE << " is missing: the build makes it from the TimGM6mb SoundFont "
      << "(Debian package timgm6mb-soundfont)";
  std::string hash = RenderEmbeddedPieceHash();
  if (std::getenv("MARROWFEN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGoldenFile) << hash << "\n";
    GTEST_SKIP() << "recorded " << hash;
  }
  std::ifstream in(kGoldenFile);
  std::string expected;
  in >> expected;
  EXPECT_EQ(hash, expected) << "the piece's render changed; if that is intended, rerun with "
                               "MARROWFEN_UPDATE_GOLDEN=1 and explain the change in the commit";
}
