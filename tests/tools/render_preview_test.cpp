// marrowfen-render's quick previews: a patch text and a MIDI file taken as they are, channels
// soloed and muted, a range of the render, the figures of every channel, playback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/tools/midi_test_files.h"
#include "tests/tools/tool_runner.h"

namespace {

// One 1 kHz sine at full scale in both lanes, through the strips of channels 0, 2 and 5 at
// gains 0.1, 0.5 and 1.5: each channel's level is known, and the mix (2.1) clips.
const char kLevelsPatch[] =
    "root = Multiply(mix, 1)\n"
    "mix = Sum(strips)\n"
    "tone = UnisonOscillator(modulation: 0.045351473922902494, phase: 0, shape: 1, transpose: 0, fineTune: 0,\n"
    "                        amplitude: 1) waveform=sine\n"
    "channel 0 { signal in0; gain 0.1 }\n"
    "channel 2 { signal in2; gain 0.5 }\n"
    "channel 5 { signal in5; gain 1.5 }\n"
    "in0 = Sum(list0, tone)   # the (empty) lists must stay reachable\n"
    "in2 = Sum(list2, tone)\n"
    "in5 = Sum(list5, tone)\n";
const std::map<int, double> kLevels = {{0, 0.1}, {2, 0.5}, {5, 1.5}};

// A note on each of those channels wakes its strip at the start; they end after two seconds,
// and the import's tail of two seconds follows: 1,378 ticks of 64 samples and 88,200 samples.
Bytes WakeChannels() {
  Bytes body;
  for (uint8_t c : {0, 2, 5}) Event(body, 0, {static_cast<uint8_t>(0x90 | c), 60, 100});
  Event(body, 384, {0x80, 60, 0});
  for (uint8_t c : {2, 5}) Event(body, 0, {static_cast<uint8_t>(0x80 | c), 60, 0});
  EndOfTrack(body);
  return Concat({HeaderChunk(0, 1, 96), TrackChunk(body)});
}
constexpr uint32_t kSongFrames = 1378 * 64 + 88200;
constexpr uint32_t kWavFrames = kSongFrames + 22050;
constexpr size_t kWavHeader = 44;

double Decibels(double linear) { return 20.0 * std::log10(linear); }

struct ChannelRow {
  double peak = 0, truePeak = 0, loudness = 0;
  bool clips = false;
};

// The channel table of --stats, by channel.
std::map<int, ChannelRow> ChannelTable(const std::string& out) {
  std::map<int, ChannelRow> rows;
  size_t at = out.find("channel   peak dBFS");
  if (at == std::string::npos) return rows;
  at = out.find('\n', at) + 1;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    int channel = -1;
    ChannelRow row;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &channel, &row.peak, &row.truePeak, &row.loudness) != 4) break;
    row.clips = line.find("CLIPS") != std::string::npos;
    rows[channel] = row;
    at = end + 1;
  }
  return rows;
}

double MixPeak(const std::string& out) {
  double decibels = 0, linear = -1;
  const char* line = std::strstr(out.c_str(), "peak      ");
  if (line == nullptr || std::sscanf(line, "peak %lf dBFS (%lf)", &decibels, &linear) != 2) return -1;
  return linear;
}

class RenderPreview : public ::testing::Test {
 protected:
  RenderPreview() : dir_("render-preview") {
    WriteBytes(dir_ / "levels.txt", Bytes(kLevelsPatch, kLevelsPatch + std::strlen(kLevelsPatch)));
    WriteBytes(dir_ / "wake.mid", WakeChannels());
    piece_ = "--patch '" + dir_ / "levels.txt" + "' --song '" + dir_ / "wake.mid" + "' --bank /nonexistent.dls ";
  }
  ToolResult Render(const std::string& options) { return RunTool(MARROWFEN_RENDER, piece_ + options, dir_); }
  std::string Out(const std::string& name) { return "-o '" + dir_ / name + "' "; }

  ScratchFolder dir_;
  std::string piece_;
};

TEST_F(RenderPreview, EveryChannelGetsItsOwnPeakTruePeakAndLoudness) {
  ToolResult r = Render("--stats " + Out("all.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<int, ChannelRow> rows = ChannelTable(r.out);
  ASSERT_EQ(rows.size(), kLevels.size()) << r.out;
  for (const auto& [channel, level] : kLevels) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    ASSERT_EQ(rows.count(channel), 1u) << r.out;
    const ChannelRow& row = rows.at(channel);
    EXPECT_NEAR(row.peak, Decibels(level), 0.01);
    EXPECT_NEAR(row.truePeak, Decibels(level), 0.05);
    // A sine in both lanes measures its own level in LUFS (K-weighting is +0.69 dB at 1 kHz,
    // which the scale's -0.691 takes back).
    EXPECT_NEAR(row.loudness, Decibels(level), 0.1);
    EXPECT_EQ(row.clips, level > 1.0) << r.out;
  }
  EXPECT_NE(r.out.find("silent: 1 3 4 6 7 8 9 10 11 12 13 14 15\n"), std::string::npos) << r.out;
  // The channel beyond full scale is told at once, before the figures.
  EXPECT_NE(r.err.find("marrowfen-render: channel 5 clips at 0.000 s (+"), std::string::npos) << r.err;
  EXPECT_NEAR(MixPeak(r.out), 2.1, 0.001);
}

TEST_F(RenderPreview, SoloAndMuteSilenceTheStripsOfTheOtherChannels) {
  struct Case {
    const char* options;
    double mixPeak;
    std::set<int> sounding;
  };
  const Case cases[] = {
      {"--solo 2", 0.5, {2}},
      {"--mute 5", 0.6, {0, 2}},
      {"--solo 0-2", 0.6, {0, 2}},
      {"--solo 0,5 --mute 5", 0.1, {0}},
      {"--mute 0,2,5", 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ToolResult r = Render(std::string("--stats ") + c.options + " " + Out("solo.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(MixPeak(r.out), c.mixPeak, 0.001) << r.out;
    std::set<int> sounding;
    for (const auto& [channel, row] : ChannelTable(r.out)) {
      sounding.insert(channel);
      EXPECT_NEAR(row.peak, Decibels(kLevels.at(channel)), 0.01);
    }
    EXPECT_EQ(sounding, c.sounding) << r.out;
  }
  // What is left sounds as in the full mix: channel 2 alone is channel 0 alone at five times
  // the gain, sample for sample.
  ASSERT_EQ(Render("--solo 2 " + Out("two.wav")).status, 0);
  ASSERT_EQ(Render("--solo 0 " + Out("zero.wav")).status, 0);
  const std::string two = ReadText(dir_ / "two.wav"), zero = ReadText(dir_ / "zero.wav");
  ASSERT_EQ(two.size(), kWavHeader + size_t{kWavFrames} * 8);
  ASSERT_EQ(zero.size(), two.size());
  for (size_t frame = 0; frame < kSongFrames; frame += 997) {
    float a, b;
    std::memcpy(&a, two.data() + kWavHeader + frame * 8, 4);
    std::memcpy(&b, zero.data() + kWavHeader + frame * 8, 4);
    EXPECT_NEAR(a, 5.0f * b, 1e-6f) << "frame " << frame;
  }
  for (const char* bad : {"--solo 16", "--mute x", "--solo 3-1", "--solo ''"}) {
    ToolResult r = Render(std::string(bad) + " " + Out("bad.wav"));
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("is not a channel 0-15"), std::string::npos) << r.err;
  }
}

TEST_F(RenderPreview, ARangeIsThatPartOfTheWholeRenderByteForByte) {
  ASSERT_EQ(Render(Out("whole.wav")).status, 0);
  const std::string whole = ReadText(dir_ / "whole.wav");
  ASSERT_EQ(whole.size(), kWavHeader + size_t{kWavFrames} * 8);
  struct Case {
    const char* options;
    uint32_t first, end;
  };
  // 120 BPM: a beat is half a second, a bar two seconds.
  const Case cases[] = {
      {"--from 1 --to 2.5", 44100, 110250},
      {"--from 1:3 --to 2:2", 44100, 110250},
      {"--to 0.5", 0, 22050},
      {"--from 4.2", 185220, kWavFrames},
      {"--from 0 --to 100", 0, kWavFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ToolResult r = Render(std::string(c.options) + " " + Out("part.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string part = ReadText(dir_ / "part.wav");
    ASSERT_EQ(part.size(), kWavHeader + size_t{c.end - c.first} * 8);
    EXPECT_TRUE(part.compare(kWavHeader, std::string::npos, whole, kWavHeader + size_t{c.first} * 8,
                             size_t{c.end - c.first} * 8) == 0);
  }
  struct Refusal {
    const char* options;
    const char* message;
  };
  const Refusal refusals[] = {
      {"--from 3 --to 2", "the range from 3 to 2 is empty"},
      {"--from 99", "the range from 99 to the end is empty (the render is 4.50 s long)"},
      {"--from x", "--from \"x\" is not a time"},
      {"--to 1:0", "--to \"1:0\" is not bar:beat"},
      {"--to 0:1", "--to \"0:1\" is not bar:beat"},
      {"--from -1", "--from \"-1\" is not a time"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.options);
    ToolResult r = Render(std::string(c.options) + " " + Out("refused.wav"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "refused.wav"));
  }
}

TEST_F(RenderPreview, PatchTextsAndMidiFilesAreToldByContentNotByName) {
  // The same piece converted by the tools, under names that say nothing.
  ToolResult r = RunTool(MARROWFEN_PATCH_TOOL, "asm '" + dir_ / "levels.txt" + "' -o '" + dir_ / "a.bin" + "'", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir_ / "wake.mid" + "' -o '" + dir_ / "b.bin" + "'", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  std::filesystem::copy_file(dir_ / "levels.txt", dir_ / "c.bin");
  std::filesystem::copy_file(dir_ / "wake.mid", dir_ / "d.bin");
  const std::string bank = " --bank /nonexistent.dls ";
  for (const char* pair : {"a.bin b.bin", "c.bin d.bin", "a.bin d.bin"}) {
    SCOPED_TRACE(pair);
    std::string patch(pair, 5), song(pair + 6);
    r = RunTool(MARROWFEN_RENDER,
                "--patch '" + dir_ / patch + "' --song '" + dir_ / song + "'" + bank + Out("named.wav"), dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Render(Out("direct.wav")).status, 0);
    EXPECT_TRUE(ReadText(dir_ / "named.wav") == ReadText(dir_ / "direct.wav"));
  }
}

// ALSA's default device, routed to a file by an asoundrc in a HOME of the test's own.
TEST_F(RenderPreview, PlayStreamsTheRangeToTheDefaultDevice) {
  const std::string home = dir_ / "home", played = dir_ / "played.raw";
  std::filesystem::create_directories(home);
  const std::string asoundrc = "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + played +
                               "\"\n  format \"raw\"\n}\n";
  WriteBytes(home + "/.asoundrc", Bytes(asoundrc.begin(), asoundrc.end()));
  ASSERT_EQ(Render(Out("whole.wav")).status, 0);
  const std::string whole = ReadText(dir_ / "whole.wav");

  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome != nullptr ? savedHome : "";
  setenv("HOME", home.c_str(), 1);
  ToolResult withoutFile = Render("--play --from 1 --to 2");
  const std::string playedRange = ReadText(played);
  std::filesystem::remove(played);
  ToolResult withFile = Render("--play --solo 2 " + Out("played.wav"));
  setenv("HOME", oldHome.c_str(), 1);

  ASSERT_EQ(withoutFile.status, 0) << withoutFile.err;
  EXPECT_TRUE(playedRange == whole.substr(kWavHeader + 44100 * 8, 44100 * 8));
  ASSERT_EQ(withFile.status, 0) << withFile.err;
  // The whole song is played (not the silence after it, which the WAV file holds). Playing
  // starts once the render is a second ahead; this device takes frames faster than real
  // time, so later frames may outrun the render and play as silence, as F6's would.
  const std::string wav = ReadText(dir_ / "played.wav"), all = ReadText(played);
  ASSERT_EQ(wav.size(), kWavHeader + size_t{kWavFrames} * 8);
  ASSERT_EQ(all.size(), size_t{kSongFrames} * 8);
  EXPECT_TRUE(all.substr(0, 44100 * 8) == wav.substr(kWavHeader, 44100 * 8));
}

}  // namespace
