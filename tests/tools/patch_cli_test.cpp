// marrowfen-patch's command line: what it writes, what it refuses (exit status 2, a message
// naming the file and the place, and no output file), and the checker's verdicts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/patch_text_support.h"
#include "tools/common/patch_builder.h"

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

Outcome RunTool(const std::string& arguments) {
  Outcome o;
  std::string command = std::string(MARROWFEN_PATCH_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, n);
  int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class PatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/marrowfen-patch-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // Nothing but the files the test made: no temporary file left behind.
  int FileCount() const {
    FILE* pipe = popen(("ls -A " + dir_ + " | wc -l").c_str(), "r");
    int count = -1;
    if (pipe != nullptr) {
      if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
      pclose(pipe);
    }
    return count;
  }

  std::string dir_;
};

TEST_F(PatchCli, AssemblesDisassemblesAndChecks) {
  Write("piece.txt",
        "# the channels' mix at half gain\n"
        "root = Multiply(mix, 0.5)\n"
        "mix = Sum(strips)\n");
  Outcome a = RunTool("asm " + Path("piece.txt") + " -o " + Path("piece.patch"));
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(a.output, "");
  Outcome c = RunTool("check " + Path("piece.patch"));
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_NE(c.output.find("the patch is sound"), std::string::npos) << c.output;

  Outcome d = RunTool("disasm " + Path("piece.patch") + " -o " + Path("back.txt"));
  ASSERT_EQ(d.status, 0) << d.output;
  Outcome toStdout = RunTool("disasm " + Path("piece.patch"));
  ASSERT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.output, Read("back.txt"));
  ASSERT_EQ(RunTool("asm " + Path("back.txt") + " -o " + Path("back.patch")).status, 0);
  EXPECT_EQ(Read("back.patch"), Read("piece.patch"));
  EXPECT_EQ(FileCount(), 4);
}

// A refused text leaves no output file, and an existing one as it was.
TEST_F(PatchCli, RefusedTextWritesNothing) {
  Write("bad.txt", "root = Multiply(mix, 0.5)\nmix = Sum(strip0,\n  nowhere)\n");
  Outcome a = RunTool("asm " + Path("bad.txt") + " -o " + Path("out.patch"));
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.output, "marrowfen-patch: " + Path("bad.txt") + ":3:3: unknown name `nowhere`\n");
  EXPECT_FALSE(Exists("out.patch"));
  Write("out.patch", "keep me");
  EXPECT_EQ(RunTool("asm " + Path("bad.txt") + " -o " + Path("out.patch")).status, 2);
  EXPECT_EQ(Read("out.patch"), "keep me");
  EXPECT_EQ(FileCount(), 2);
}

// The checker's verdict on malformed patch files: the file, the word or byte, what.
TEST_F(PatchCli, CheckRefusesMalformedPatches) {
  PatchBuilder b;
  auto voice = b.Voice(45, {b.Constant(1.0f)});
  b.SetOutput(b.Node(45, {voice}), b.Constant(1.0f));  // a shared Negate of a per-voice one
  std::vector<uint8_t> perVoice = SerializePatch(b.Build());

  RawPatch raw(2);
  raw.Set(raw.firstFree(), {0x800B, 0});  // type code 11 names no unit
  std::vector<uint8_t> undefined = SerializePatch(raw.Build());

  PatchData good = PatchBuilder().Build();
  PatchData disordered = good;
  disordered.firstStereoWord = disordered.firstMonoWord - 2;
  std::vector<uint8_t> truncated = SerializePatch(good);
  truncated.pop_back();

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const Case cases[] = {
      {"magic.patch", {'P', 'T', 'C', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ": byte 0: not a patch file"},
      {"truncated.patch", truncated, ": byte 12: the header gives"},
      {"regions.patch", SerializePatch(disordered), ": word 0: the regions are out of order"},
      {"undefined.patch", undefined, ": word 67: type code 11 names no unit"},
      {"voice.patch", perVoice, "takes per-voice word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, std::string(c.bytes.begin(), c.bytes.end()));
    Outcome o = RunTool("check " + Path(c.name));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.output.rfind("marrowfen-patch: " + Path(c.name), 0), 0u) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  std::vector<uint8_t> sound = SerializePatch(good);
  Write("good.patch", std::string(sound.begin(), sound.end()));
  EXPECT_EQ(RunTool("check " + Path("good.patch")).status, 0);
}

TEST_F(PatchCli, Usage) {
  const std::string help = RunTool("--help").output;
  EXPECT_NE(help.find("marrowfen-patch asm IN.txt -o OUT.patch"), std::string::npos);
  EXPECT_EQ(RunTool("--help").status, 0);
  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"", "no command"},
      {"assemble x.txt -o y.patch", "unknown command assemble"},
      {"asm x.txt", "asm needs an output file"},
      {"check x.patch -o y", "check writes no file"},
      {"disasm", "disasm needs an input file"},
      {"disasm a b", "unexpected argument b"},
      {"disasm a --fast", "unknown option --fast"},
  };
  for (const Case& c : cases) {
    Outcome o = RunTool(c.arguments);
    EXPECT_EQ(o.status, 2) << c.arguments;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  Outcome missing = RunTool("check " + Path("none.patch"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("none.patch: cannot open"), std::string::npos) << missing.output;
}

}  // namespace
