// A MIDI file, a patch text, a patch file or a song file given where another kind belongs:
// every tool names what it got, by content, and the command that converts it.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/midi_test_files.h"
#include "tests/tools/tool_runner.h"

TEST(WrongKindOfFile, IsNamedWithTheCommandThatConvertsIt) {
  ScratchFolder dir("wrong-kind");
  const std::string text = "root = Multiply(mix, 0.9921875)\nmix = Sum(strips)\n";
  WriteBytes(dir / "x.txt", Bytes(text.begin(), text.end()));
  WriteBytes(dir / "x.mid", ThreeBars());
  // The patch file and song file are made by the tools themselves from the text and MIDI inputs,
  // so each case below gets a file the tools actually produce.
  ASSERT_EQ(RunTool(MARROWFEN_PATCH_TOOL, "asm '" + dir / "x.txt" + "' -o '" + dir / "x.patch" + "'", dir).status, 0);
  ASSERT_EQ(RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "x.mid" + "' -o '" + dir / "x.song" + "'", dir).status, 0);
  // Appending an empty name leaves a trailing separator, so d + "x.mid" is the full path that the
  // tools are expected to echo in their messages.
  const std::string d = dir / "";

  struct Case {
    const char* tool;
    std::string arguments, message;
  };
  // Each case hands one kind of file where another belongs. Some messages also name the command
  // that converts the file, with full paths written out exactly.
  const Case cases[] = {
      {MARROWFEN_SONG_TOOL, "dump " + d + "x.mid",
       d + "x.mid is a MIDI file, not a song file: marrowfen-song import " + d + "x.mid -o " + d + "x.song makes one"},
      {MARROWFEN_SONG_TOOL, "check " + d + "x.txt", d + "x.txt is a patch text, not a song file"},
      {MARROWFEN_SONG_TOOL, "import " + d + "x.song -o " + d + "y.song",
       d + "x.song is a song file, not a MIDI file: it is imported already (marrowfen-song dump " + d + "x.song lists it)"},
      {MARROWFEN_SONG_TOOL, "import " + d + "x.patch -o " + d + "y.song", d + "x.patch is a patch file, not a MIDI file"},
      {MARROWFEN_PATCH_TOOL, "check " + d + "x.txt",
       d + "x.txt is a patch text, not a patch file: marrowfen-patch asm " + d + "x.txt -o " + d + "x.patch makes one"},
      {MARROWFEN_PATCH_TOOL, "disasm " + d + "x.mid", d + "x.mid is a MIDI file, not a patch file"},
      {MARROWFEN_PATCH_TOOL, "asm " + d + "x.patch -o " + d + "y.patch",
       d + "x.patch is a patch file, not a patch text: marrowfen-patch disasm " + d + "x.patch writes it as text"},
      {MARROWFEN_RENDER, "--patch " + d + "x.mid -o " + d + "y.wav", d + "x.mid is a MIDI file, not a patch file"},
      {MARROWFEN_RENDER, "--song " + d + "x.txt -o " + d + "y.wav", d + "x.txt is a patch text, not a song file"},
      {MARROWFEN_RENDER, "--song " + d + "x.patch -o " + d + "y.wav", d + "x.patch is a patch file, not a song file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolResult r = RunTool(c.tool, c.arguments, dir);
    EXPECT_EQ(r.status, 2);
    // The trailing newline makes the message end a line, so a longer message that merely starts
    // with it does not match.
    EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    // The first newline must be the last byte, so standard error is a single line and nothing else
    // is printed.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  // Every rejected run leaves no output file behind, even though three cases name a y.* target
  // with -o.
  for (const char* never : {"y.song", "y.patch", "y.wav"}) EXPECT_FALSE(std::filesystem::exists(dir / never)) << never;
}
