// marrowfen-patch's command line: what it writes, what it refuses (exit status 2, a message
// naming the file and the place, and no output file), and the checker's verdicts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <cmath>

#include "sequencer/song_file.h"
#include "tests/support/engine_harness.h"
#include "tests/tools/patch_text_support.h"
#include "tools/common/patch_builder.h"
#include "tools/patch/unit_syntax.h"
#include "core/unit_type.h"

namespace {

// `status` stays -1 when popen fails or the tool does not exit normally, so no test can mistake
// either case for a real exit code.
struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// The arguments are pasted into a shell command as they stand, so the shell splits them at spaces;
// `2>&1` folds stderr into the same pipe, so `output` holds both streams in the order the tool
// wrote them.
Outcome RunTool(const std::string& arguments) {
  Outcome o;
  std::string command = std::string(MARROWFEN_PATCH_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, n);
  // pclose returns the wait status, which WIFEXITED and WEXITSTATUS unpack; a tool killed by a
  // signal leaves `status` at -1.
  int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class PatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/marrowfen-patch-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the whole temporary folder, with whatever the tool left in it.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // tool is run on it.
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
    // `ls -A` also lists dot files, so a hidden temporary file would be counted too; the count is
    // -1 if the pipe cannot be opened or no number can be read.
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
  // An empty output means a clean assembly prints nothing, not even to stderr.
  Outcome a = RunTool("asm " + Path("piece.txt") + " -o " + Path("piece.patch"));
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(a.output, "");
  Outcome c = RunTool("check " + Path("piece.patch"));
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_NE(c.output.find("the patch is sound"), std::string::npos) << c.output;

  Outcome d = RunTool("disasm " + Path("piece.patch") + " -o " + Path("back.txt"));
  ASSERT_EQ(d.status, 0) << d.output;
  // Without -o, disasm prints to standard output; since stderr is folded in, equality with
  // back.txt also proves nothing else was printed.
  Outcome toStdout = RunTool("disasm " + Path("piece.patch"));
  ASSERT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.output, Read("back.txt"));
  ASSERT_EQ(RunTool("asm " + Path("back.txt") + " -o " + Path("back.patch")).status, 0);
  // Assembling the disassembly must give the same bytes as the original patch.
  EXPECT_EQ(Read("back.patch"), Read("piece.patch"));
  // piece.txt, piece.patch, back.txt and back.patch: any fifth entry would be a leftover temporary
  // file.
  EXPECT_EQ(FileCount(), 4);
}

// A refused text leaves no output file, and an existing one as it was.
TEST_F(PatchCli, RefusedTextWritesNothing) {
  // `nowhere` sits after two spaces of indent on the third line, hence the position 3:3 in the
  // expected message.
  Write("bad.txt", "root = Multiply(mix, 0.5)\nmix = Sum(strip0,\n  nowhere)\n");
  Outcome a = RunTool("asm " + Path("bad.txt") + " -o " + Path("out.patch"));
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.output, "marrowfen-patch: " + Path("bad.txt") + ":3:3: unknown name `nowhere`\n");
  EXPECT_FALSE(Exists("out.patch"));
  // A second refused run must leave an existing output file exactly as it was.
  Write("out.patch", "keep me");
  EXPECT_EQ(RunTool("asm " + Path("bad.txt") + " -o " + Path("out.patch")).status, 2);
  EXPECT_EQ(Read("out.patch"), "keep me");
  // Only bad.txt and the hand-written out.patch may remain.
  EXPECT_EQ(FileCount(), 2);
}

// The checker's verdict on malformed patch files: the file, the word or byte, what.
TEST_F(PatchCli, CheckRefusesMalformedPatches) {
  PatchBuilder b;
  auto voice = b.Voice(kNegateType, {b.Constant(1.0f)});
  // The shared Negate takes its input from a per-voice Negate, which the checker must report.
  b.SetOutput(b.Node(kNegateType, {voice}), b.Constant(1.0f));  // a shared Negate of a per-voice one
  std::vector<uint8_t> perVoice = SerializePatch(b.Build());

  RawPatch raw(2);
  raw.Set(raw.firstFree(), {0x800B, 0});  // type code 11 names no unit
  std::vector<uint8_t> undefined = SerializePatch(raw.Build());

  PatchData good = PatchBuilder().Build();
  PatchData disordered = good;
  // Placing the stereo region two words before the mono region puts the regions out of order.
  disordered.firstStereoWord = disordered.firstMonoWord - 2;
  std::vector<uint8_t> truncated = SerializePatch(good);
  // Dropping the last byte leaves the file shorter than its header states.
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
    // rfind at position 0 tests for a prefix: each refusal must start with the tool's name and the
    // file's path.
    EXPECT_EQ(o.output.rfind("marrowfen-patch: " + Path(c.name), 0), 0u) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  // The same unaltered patch passes, so each refusal above comes from its own alteration.
  std::vector<uint8_t> sound = SerializePatch(good);
  Write("good.patch", std::string(sound.begin(), sound.end()));
  EXPECT_EQ(RunTool("check " + Path("good.patch")).status, 0);
}

// Warnings go to stderr and the patch is written; --werror refuses it and writes nothing.
TEST_F(PatchCli, WarningsAndWerror) {
  // The third line defines a unit that nothing reads, which draws a warning but no refusal.
  Write("odd.txt", "root = Multiply(mix, 1)\nmix = Sum(strips)\nunused = Negate(1)\n");
  Outcome warned = RunTool("asm " + Path("odd.txt") + " -o " + Path("odd.patch"));
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.output, Path("odd.txt") + ":3:1: warning: Negate `unused` (line 3) is not reached from the root, "
                                             "the strips or an Instrument: nothing hears it\n");
  EXPECT_TRUE(Exists("odd.patch"));
  // With --werror the same warning makes the exit status 2 and no file is written.
  Outcome refused = RunTool("asm " + Path("odd.txt") + " -o " + Path("strict.patch") + " --werror");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("refused for 1 warning (--werror)"), std::string::npos) << refused.output;
  EXPECT_FALSE(Exists("strict.patch"));
  // A bank of one wave (one "data" chunk): wave 1 lies beyond it.
  Write("one.dls", std::string("data\4\0\0\0\1\0\2\0", 12));
  Write("bank.txt", "root = Multiply(mix, TableRender(SamplePlayer(BankWave() wave=1, 0, 0, 0, 0, 1, 0)) entries=4)\n"
                    "mix = Sum(strips)\n");
  Outcome bank = RunTool("asm " + Path("bank.txt") + " -o " + Path("bank.patch") + " --bank " + Path("one.dls"));
  EXPECT_EQ(bank.status, 0);
  // A wave beyond the bank is a warning, so the status is still 0.
  EXPECT_NE(bank.output.find("plays wave 1, beyond the bank's 1 wave: it plays silence"), std::string::npos) << bank.output;
}

// `units` prints what the assembler's table holds: every unit, and for one unit every input
// with its scale and every field.
TEST_F(PatchCli, UnitsComeFromTheAssemblersTable) {
  Outcome list = RunTool("units");
  ASSERT_EQ(list.status, 0);
  // Every name in the assembler's table must appear in the full list.
  for (int i = 0; i < kUnitSyntaxCount; ++i) EXPECT_NE(list.output.find(kUnitSyntax[i].name), std::string::npos);
  for (const char* name : {"Biquad", "Envelope", "Instrument", "Sum", "BankWave"}) {
    SCOPED_TRACE(name);
    const UnitSyntax& u = *FindUnitSyntax(name);
    Outcome one = RunTool(std::string("units ") + name);
    ASSERT_EQ(one.status, 0);
    for (int k = 0; k < u.inputCount; ++k) {
      const std::string line = std::string("  ") + u.inputs[k].name;
      const size_t at = one.output.find(line);
      ASSERT_NE(at, std::string::npos) << one.output;
      // The scale's name is looked for only on the input's own line, from its two-space indent to
      // the next newline.
      EXPECT_NE(one.output.substr(at, one.output.find('\n', at) - at).find(ScaleInfo(u.inputs[k].scale).name),
                std::string::npos);
    }
    for (int k = 0; k < u.fieldCount; ++k) EXPECT_NE(one.output.find(u.fields[k].name), std::string::npos);
    // A unit with no activity text must say "never reported" instead.
    EXPECT_NE(one.output.find(u.activity != nullptr ? u.activity : "never reported"), std::string::npos) << one.output;
  }
  // The spacing is matched exactly, so any change to the column layout fails here.
  EXPECT_NE(RunTool("units Biquad").output.find("cutoff      cutoff         up to 1 (the top); takes hz"), std::string::npos);
  Outcome unknown = RunTool("units Biquadd");
  EXPECT_EQ(unknown.status, 2);
  // A misspelled unit gives exit status 2 and a message listing the units, starting with Multiply.
  EXPECT_NE(unknown.output.find("unknown unit `Biquadd`; the units are Multiply,"), std::string::npos) << unknown.output;
}

// `new` writes a starter that assembles without a warning and sounds on every channel it
// uses: pad, bass, drums and the bank's sample.
TEST_F(PatchCli, NewWritesAStarterThatRenders) {
  ASSERT_EQ(RunTool("new -o " + Path("starter.txt")).status, 0);
  // `new` without -o prints the same starter text it writes to a file.
  EXPECT_EQ(RunTool("new").output, Read("starter.txt"));
  // With --werror and an empty output, the starter assembles without a single warning.
  Outcome a = RunTool("asm " + Path("starter.txt") + " -o " + Path("starter.patch") + " --werror");
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(a.output, "");
  const std::string bytes = Read("starter.patch");
  PatchData patch;
  std::string error;
  ASSERT_TRUE(ParsePatchFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), patch, error)) << error;

  // A short wave for the sample: one "data" chunk of a 16-bit ramp.
  std::vector<uint8_t> bank = {'d', 'a', 't', 'a', 0, 8, 0, 0};
  // 1024 samples of two bytes each make 2048 bytes; the uint8_t casts wrap `i * 37` and `i * 13`.
  for (int i = 0; i < 1024; ++i) bank.insert(bank.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 13)});
  // 400 ticks of 64 give a song 25,600 units long.
  constexpr uint32_t kTicks = 400, kTick = 64;
  std::vector<SongTrack> tracks;
  // One row per channel: a chord, a repeated bass note, drum keys and sample keys.
  const int keys[4][3] = {{60, 64, 67}, {36, 36, 36}, {36, 38, 42}, {60, 72, 60}};
  for (uint32_t c = 0; c < 4; ++c) {
    // Each channel gets two tracks, one of note-ons at velocity 100 and one of velocity 0 events;
    // note n starts at 10 + 100n and stops at 60 + 100n, so the last note ends at 260, well inside
    // the 400 ticks.
    SongTrack on{1, c, 0, {}}, off{0, c, 0, {}};
    for (uint32_t n = 0; n < 3; ++n) {
      on.events.push_back({10 + 100 * n, static_cast<uint8_t>(keys[c][n]), 100});
      off.events.push_back({60 + 100 * n, static_cast<uint8_t>(keys[c][n]), 0});
    }
    tracks.push_back(on);
    tracks.push_back(off);
  }
  EngineHarness engine(patch, BuildSong(120.0f, kTicks * kTick, kTick, tracks), bank);
  double loudest[4] = {}, mix = 0;
  bool finite = true;
  // Running one tick at a time lets each channel strip's output be sampled after every tick.
  for (uint32_t t = 0; t < kTicks; ++t) {
    for (const StereoPair& v : engine.RunTicks(1)) {
      finite = finite && std::isfinite(L(v)) && std::isfinite(R(v));
      // Only the left side sets the mix peak, but both sides must stay finite.
      mix = std::max(mix, std::fabs(L(v)));
    }
    // A channel counts as sounding if its strip's node ever puts out more than 0.01 on the left.
    for (int c = 0; c < 4; ++c) loudest[c] = std::max(loudest[c], std::fabs(L(engine.NodeAt(ChannelStripWord(c))->out)));
  }
  EXPECT_TRUE(finite);
  EXPECT_GT(mix, 0.05);
  // A peak of at least 1.0 would mean the mix is clipping.
  EXPECT_LT(mix, 1.0);
  for (int c = 0; c < 4; ++c) EXPECT_GT(loudest[c], 0.01) << "channel " << c;
}

TEST_F(PatchCli, Usage) {
  const std::string help = RunTool("--help").output;
  EXPECT_NE(help.find("marrowfen-patch asm IN.txt -o OUT.patch"), std::string::npos);
  EXPECT_EQ(RunTool("--help").status, 0);
  struct Case {
    std::string arguments, message;
  };
  // Each misuse must give exit status 2 and a message naming the mistake.
  const Case cases[] = {
      {"", "no command"},
      {"assemble x.txt -o y.patch", "unknown command assemble"},
      {"asm x.txt", "asm needs an output file"},
      {"check x.patch -o y", "check writes no file"},
      {"disasm", "disasm needs an input file"},
      {"disasm a b", "unexpected argument b"},
      {"disasm a --fast", "unknown option --fast"},
      {"disasm a --werror", "--werror belongs to asm"},
      {"units -o x", "units prints to standard output"},
      {"new x.txt", "new takes no input file"},
  };
  for (const Case& c : cases) {
    Outcome o = RunTool(c.arguments);
    EXPECT_EQ(o.status, 2) << c.arguments;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
  Outcome missing = RunTool("check " + Path("none.patch"));
  // An input that cannot be opened gives exit status 1, not the 2 used for refusals.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("none.patch: cannot open"), std::string::npos) << missing.output;
}

}  // namespace
