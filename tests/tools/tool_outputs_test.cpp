// Every tool's `-o` as a user meets it: standard output, a FIFO and a link each get exactly the
// bytes that a plain file gets, and the FIFO and the link stay what they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/patch_file.h"
#include "sequencer/song_file.h"
#include "tests/tools/midi_test_files.h"
#include "tests/tools/sf2_test_files.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/patch_builder.h"
#include "tools/common/sf2_file.h"

namespace {

struct ToolCase {
  const char* what;
  const char* tool;
  std::string arguments;  // everything but -o; file names relative to the scratch folder
};

// Inputs for every tool: a patch text, a patch file, a MIDI file, a SoundFont, a short piece.
void WriteInputs(const ScratchFolder& dir) {
  PatchBuilder b;
  b.SetOutput(b.Constant(0.25f));
  WriteBytes(dir / "in.patch", SerializePatch(b.Build()));
  WriteBytes(dir / "in.song", BuildSong(120.0f, 4410, 64, {}));
  WriteBytes(dir / "in.txt", {});  // replaced below by the disassembly of in.patch
  Bytes notes;
  Event(notes, 0, {0x90, 60, 100});
  Event(notes, 96, {0x80, 60, 0});
  EndOfTrack(notes);
  WriteBytes(dir / "in.mid", Concat({HeaderChunk(0, 1, 96), TrackChunk(notes)}));
  std::vector<int16_t> wave;
  for (int i = 0; i < 64; ++i) wave.push_back(static_cast<int16_t>((i % 16) * 2000 - 16000));
  WriteBytes(dir / "in.sf2", BuildSoundFont({{"Wave", wave, 22050, 60, 0, 8, 56}},
                                            {{"Instrument", 0, 0, {{{kGenSampleId, 0}}}}},
                                            {{"Preset", 0, 0, {{{kGenInstrument, 0}}}}}));
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(ToolOutputs, StandardOutputAFifoAndALinkGetWhatAFileGets) {
  ScratchFolder dir("tool-outputs");
  WriteInputs(dir);
  ToolResult text = RunTool(MARROWFEN_PATCH_TOOL, "disasm " + Quoted(dir / "in.patch") + " -o " +
                                                      Quoted(dir / "in.txt"), dir);
  ASSERT_EQ(text.status, 0) << text.err;
  const ToolCase cases[] = {
      {"patch asm", MARROWFEN_PATCH_TOOL, "asm " + Quoted(dir / "in.txt")},
      {"patch disasm", MARROWFEN_PATCH_TOOL, "disasm " + Quoted(dir / "in.patch")},
      {"song import", MARROWFEN_SONG_TOOL, "import " + Quoted(dir / "in.mid")},
      {"bank build", MARROWFEN_BANK_TOOL, "build " + Quoted(dir / "in.sf2")},
      {"render", MARROWFEN_RENDER,
       "--patch " + Quoted(dir / "in.patch") + " --song " + Quoted(dir / "in.song") + " --bank /nonexistent.dls"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToolResult r = RunTool(c.tool, c.arguments + " -o " + Quoted(dir / "plain"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = ReadText(dir / "plain");
    ASSERT_FALSE(expected.empty());

    r = RunTool(c.tool, c.arguments + " -o -", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes on standard output, " << expected.size() << " in a file";

    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadText(fifo); });
    r = RunTool(c.tool, c.arguments + " -o " + Quoted(fifo), dir);
    // A tool that never opened the FIFO leaves the reader waiting for a writer: be one.
    int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(received == expected) << received.size() << " bytes through the FIFO";
    struct stat info;
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    WriteBytes(dir / "linked", {1, 2, 3});
    ASSERT_EQ(::symlink("linked", (dir / "link").c_str()), 0);
    r = RunTool(c.tool, c.arguments + " -o " + Quoted(dir / "link"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadText(dir / "linked") == expected);
    ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    for (const char* name : {"plain", "fifo", "link", "linked"}) std::filesystem::remove(dir / name);
    EXPECT_EQ(dir.Files().size(), 5u) << "only the inputs are left";
  }
}

}  // namespace
