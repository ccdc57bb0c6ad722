// The song checker refuses what the scheduler cannot run, naming the byte and the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "sequencer/song.h"
#include "sequencer/song_file.h"

namespace {

// Baseline song at tempo 120 with 44100 samples, 64 samples per tick and three tracks of kinds 0,
// 1 and 3. Each refusal corrupts a copy of it.
std::vector<uint8_t> Good() {
  return BuildSong(120.0f, 44100, 64,
                   {{0, 0, 0, {{5, 60, 0}}}, {1, 0, 0, {{1, 60, 100}, {1, 62, 90}}}, {3, 2, 7, {{0, 64, 0}}}});
}

// These overwrite four bytes at a byte offset with the value's in-memory bytes, to spoil one
// header field.
void PutFloat(std::vector<uint8_t>& s, size_t at, float v) { std::memcpy(s.data() + at, &v, 4); }
void PutU32(std::vector<uint8_t>& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

// make builds a song that must be refused. byte is the offset the error must name after "byte ",
// and contains is a fragment of the rule's wording.
struct Refusal {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  size_t byte;
  const char* contains;
};

class SongRefusals : public ::testing::TestWithParam<Refusal> {};

TEST(SongCheck, AcceptsWellFormedSongs) {
  std::vector<uint8_t> s = Good();
  // CheckSong returns an empty string when it accepts a song.
  EXPECT_EQ(CheckSong(s.data(), s.size()), "");
  // A zero-length song with no tracks is also accepted.
  std::vector<uint8_t> empty = BuildSong(90.0f, 0, 1, {});
  EXPECT_EQ(CheckSong(empty.data(), empty.size()), "");
}

TEST_P(SongRefusals, NamesTheByteAndTheRule) {
  const Refusal& r = GetParam();
  std::vector<uint8_t> s = r.make();
  std::string error = CheckSong(s.data(), s.size());
  ASSERT_NE(error, "") << r.name;
  // rfind with start 0 equals 0 only when the error begins with the exact "byte N:" prefix.
  EXPECT_EQ(error.rfind("byte " + std::to_string(r.byte) + ":", 0), 0u) << error;
  EXPECT_NE(error.find(r.contains), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Checker, SongRefusals,
    ::testing::Values(
        Refusal{"too short", [] { return std::vector<uint8_t>(10); }, 0, "too short"},
        Refusal{"zero tempo", [] { auto s = Good(); PutFloat(s, 0, 0.0f); return s; }, 0, "tempo"},
        Refusal{"NaN tempo", [] { auto s = Good(); PutFloat(s, 0, std::nanf("")); return s; }, 0, "tempo"},
        Refusal{"no samples per tick", [] { auto s = Good(); PutU32(s, 8, 0); return s; }, 8, "at least 1"},
        Refusal{"ticks past the room after the end",
                [] { return BuildSong(120.0f, 100, 30000, {}); }, 8, "half second"},
        Refusal{"too long for a WAV file",
                [] { return BuildSong(120.0f, kMaxSongLength + 1, 64, {}); }, 4, "WAV"},
        Refusal{"byte count too small", [] { auto s = Good(); PutU32(s, 12, 3); return s; }, 12, "coded bytes"},
        Refusal{"track past the end",
                [] {
                  auto s = Good();
                  // Track bytes are stored as a running-sum code, so a raw edit would shift every
                  // later decoded byte. Decoding first and encoding afterwards changes only the
                  // count.
                  DecodeSong(s.data());
                  s[16] = 9;  // the first track now claims 9 events
                  EncodeSong(s.data());
                  return s;
                },
                16, "runs past"},
        Refusal{"events out of order", [] { return BuildSong(120.0f, 9000, 64, {{1, 0, 0, {{5, 60, 1}, {4, 61, 1}}}}); },
                16 + 4 + 1, "before"},
        Refusal{"key above 127", [] { return BuildSong(120.0f, 9000, 64, {{0, 0, 0, {{5, 200, 0}}}}); }, 16 + 4 + 3, "key 200"},
        Refusal{"controller above 127", [] { return BuildSong(120.0f, 9000, 64, {{3, 0, 130, {{5, 20, 0}}}}); }, 18, "controller index 130"},
        Refusal{"tick times ticksize beyond 32 bits",
                [] { return BuildSong(120.0f, 9000, 1000, {{1, 0, 0, {{0xFFFFFF, 60, 1}}}}); }, 20, "32 bits"}));

// Zeroing the last byte spoils the four-byte terminator, and the error names its first byte,
// s.size() - 4.
TEST(SongCheck, MissingTerminatorNamesItsByte) {
  auto s = Good();
  s[s.size() - 1] = 0;
  std::string error = CheckSong(s.data(), s.size());
  EXPECT_EQ(error.rfind("byte " + std::to_string(s.size() - 4) + ":", 0), 0u) << error;
}

}  // namespace
