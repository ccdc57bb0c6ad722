// marrowfen-render as a user meets it: options, refusals, and what it leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"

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

TEST(RenderCli, RendersTheSameBytesEveryTimeAndReplacesTheOutputWhole) {
  std::string dir = TempDir();
  EXPECT_EQ(RunRender("-o " + dir + "/a.wav"), 0);
  Write(dir + "/b.wav", {9, 9});
  EXPECT_EQ(RunRender("--bank /nonexistent.dls -o " + dir + "/b.wav"), 0);
  std::string a = Slurp(dir + "/a.wav");
  EXPECT_GT(a.size(), 44u);
  EXPECT_EQ(a, Slurp(dir + "/b.wav"));
  EXPECT_EQ(a.substr(0, 4), "RIFF");
  std::system(("rm -rf " + dir).c_str());
}

TEST(RenderCli, AnUnwritableOutputFailsWithExitOne) {
  std::string out;
  EXPECT_EQ(RunRender("-o /nonexistent-folder/x.wav", &out), 1);
  EXPECT_NE(out.find("/nonexistent-folder/x.wav"), std::string::npos) << out;
}

}  // namespace
