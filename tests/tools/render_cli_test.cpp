// marrowfen-render as a user meets it: options, refusals, and what it leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

namespace {

// Tests run in parallel: each process keeps its own log.
std::string LogPath() { return "/tmp/render-cli-" + std::to_string(getpid()) + ".txt"; }

std::string TempDir() {
  char pattern[] = "/tmp/marrowfen-render-test-XXXXXX";
  return mkdtemp(pattern);
}

int RunRender(const std::string& args, std::string* output = nullptr) {
  std::string command = std::string(MARROWFEN_RENDER) + " " + args + " > " + LogPath() + " 2>&1";
  int status = std::system(command.c_str());
  if (output) {
    std::ifstream in(LogPath());
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(RenderCli, HelpAndBadOptions) {
  std::string out;
  EXPECT_EQ(RunRender("--help", &out), 0);
  EXPECT_NE(out.find("usage: marrowfen-render"), std::string::npos);
  EXPECT_EQ(RunRender("--frobnicate -o x.wav", &out), 2);
  EXPECT_NE(out.find("unknown option --frobnicate"), std::string::npos) << out;
  EXPECT_EQ(RunRender("--patch", &out), 2);
  EXPECT_EQ(RunRender("", &out), 2);
  EXPECT_NE(out.find("-o"), std::string::npos) << out;
}

TEST(RenderCli, AMalformedPatchIsRefusedAndNothingIsWrittenOrTouched) {
  std::string dir = TempDir();
  PatchBuilder b;
  PatchData patch = b.Build();
  patch.words[0] = 0x8164;  // a root of type 100
  Write(dir + "/bad.patch", SerializePatch(patch));
  std::string out;
  EXPECT_EQ(RunRender("--patch " + dir + "/bad.patch -o " + dir + "/new.wav", &out), 2);
  EXPECT_NE(out.find(dir + "/bad.patch: word 0:"), std::string::npos) << out;
  EXPECT_NE(access((dir + "/new.wav").c_str(), F_OK), 0);
  // An existing output keeps its bytes when the render is refused.
  Write(dir + "/keep.wav", {1, 2, 3});
  EXPECT_EQ(RunRender("--patch " + dir + "/bad.patch -o " + dir + "/keep.wav"), 2);
  EXPECT_EQ(Slurp(dir + "/keep.wav"), std::string("\x01\x02\x03"));
  EXPECT_EQ(RunRender("--song /nonexistent.song -o " + dir + "/keep.wav", &out), 2);
  EXPECT_NE(out.find("/nonexistent.song: cannot open"), std::string::npos) << out;
  std::system(("rm -rf " + dir).c_str());
}

// A sine of 1 kHz at a tenth of full scale in both lanes, for four seconds; no bank needed.
void WriteSinePiece(const std::string& dir) {
  PatchBuilder b;
  const float kStep = 2.0f * 1000.0f / 44100.0f;  // the modulation input runs at half its value
  auto zero = b.Constant(0.0f);
  b.SetOutput(b.Node(kUnisonOscillatorType, {b.Constant(kStep), zero, b.Constant(1.0f), zero, zero, b.Constant(0.1f)},
                     {0}));  // waveform 0: sine
  Write(dir + "/sine.patch", SerializePatch(b.Build()));
  Write(dir + "/sine.song", BuildSong(120.0f, 4 * 44100, 64, {}));
}

TEST(RenderCli, RendersTheSameBytesEveryTimeAndReplacesTheOutputWhole) {
  std::string dir = TempDir();
  WriteSinePiece(dir);
  const std::string piece = "--patch " + dir + "/sine.patch --song " + dir + "/sine.song ";
  EXPECT_EQ(RunRender(piece + "-o " + dir + "/a.wav"), 0);
  Write(dir + "/b.wav", {9, 9});
  EXPECT_EQ(RunRender(piece + "--bank /nonexistent.dls -o " + dir + "/b.wav"), 0);
  std::string a = Slurp(dir + "/a.wav");
  EXPECT_GT(a.size(), 44u);
  EXPECT_TRUE(a == Slurp(dir + "/b.wav"));
  EXPECT_EQ(a.substr(0, 4), "RIFF");
  std::system(("rm -rf " + dir).c_str());
}

// The sine piece: by EBU R 128 its loudness is its level, -20 LUFS (a little less: the
// meter's blocks that straddle the end count half silence), and it has no loudness range.
TEST(RenderCli, StatsGiveLengthPeakLoudnessAndSpeed) {
  std::string dir = TempDir();
  WriteSinePiece(dir);
  std::string out;
  ASSERT_EQ(RunRender("--patch " + dir + "/sine.patch --song " + dir + "/sine.song --stats -o " + dir + "/s.wav", &out),
            0);
  double minutes = -1, seconds = -1, peak = 0, linear = 0, truePeak = 0, loudness = 0, range = -1, factor = 0;
  const char* text = out.c_str();
  ASSERT_EQ(std::sscanf(std::strstr(text, "length"), "length %lf:%lf", &minutes, &seconds), 2) << out;
  ASSERT_EQ(std::sscanf(std::strstr(text, "peak"), "peak %lf dBFS (%lf), true peak %lf dBTP", &peak, &linear,
                        &truePeak), 3) << out;
  ASSERT_EQ(std::sscanf(std::strstr(text, "loudness"), "loudness %lf LUFS integrated, range %lf LU", &loudness,
                        &range), 2) << out;
  ASSERT_EQ(std::sscanf(std::strstr(text, "speed"), "speed %lf times real time", &factor), 1) << out;
  EXPECT_EQ(minutes, 0);
  EXPECT_NEAR(seconds, 4.5, 0.01);  // the WAV file: the song and the program's half second of silence
  EXPECT_NEAR(peak, -20.0, 0.01);
  EXPECT_NEAR(linear, 0.1, 0.0001);
  EXPECT_NEAR(truePeak, -20.0, 0.05);
  EXPECT_NEAR(loudness, -20.15, 0.1);
  EXPECT_NEAR(range, 0.0, 0.1);
  EXPECT_GT(factor, 1.0);
  // The WAV file is the same as without --stats.
  ASSERT_EQ(RunRender("--patch " + dir + "/sine.patch --song " + dir + "/sine.song -o " + dir + "/t.wav"), 0);
  EXPECT_TRUE(Slurp(dir + "/s.wav") == Slurp(dir + "/t.wav"));
  std::system(("rm -rf " + dir).c_str());
}

TEST(RenderCli, AnUnwritableOutputFailsWithExitOne) {
  std::string dir = TempDir();
  WriteSinePiece(dir);
  std::string out;
  EXPECT_EQ(RunRender("--patch " + dir + "/sine.patch --song " + dir + "/sine.song -o /nonexistent-folder/x.wav", &out),
            1);
  EXPECT_NE(out.find("/nonexistent-folder/x.wav"), std::string::npos) << out;
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
