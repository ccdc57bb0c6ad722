#include <gtest/gtest.h>

#include <algorithm>

#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tests/tools/midi_test_files.h"
#include "tests/tools/tool_runner.h"

namespace {
Bytes OneNote() {
  Bytes body;
  Event(body, 0, {0x90, 69, 100});
  Event(body, 96, {0x80, 69, 0});
  EndOfTrack(body);
  return Concat({HeaderChunk(0, 1, 96), TrackChunk(body)});
}
}  // namespace

TEST(SongTool, ImportsDumpsAndChecks) {
  ScratchFolder dir("song-tool");
  WriteBytes(dir / "in.mid", OneNote());
  ToolResult r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "in.mid" + "' -o '" + dir / "out.song" + "' --tail 1",
                         dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> song;
  std::string error;
  ASSERT_TRUE(LoadSongFile(dir / "out.song", song, error)) << error;
  // Half a second at 120 BPM is song tick 344.53 -> 345; then one second of tail.
  EXPECT_EQ(ReadSongHeader(song.data()).length, 345u * 64 + 44100);

  r = RunTool(MARROWFEN_SONG_TOOL, "dump '" + dir / "out.song" + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("track 1: channel 0, note-on, 1 event"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("       345       22080      0.5007   0  note-off     69 A4"), std::string::npos) << r.out;

  r = RunTool(MARROWFEN_SONG_TOOL, "check '" + dir / "out.song" + "'", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("well formed: 2 tracks, 2 events"), std::string::npos) << r.out;
}

TEST(SongTool, RefusedInputLeavesNoOutputAndKeepsAnOldOne) {
  ScratchFolder dir("song-tool-refused");
  Bytes broken = OneNote();
  broken.resize(broken.size() - 2);  // the last chunk now runs past the end
  WriteBytes(dir / "broken.mid", broken);
  ToolResult r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "broken.mid" + "' -o '" + dir / "new.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("broken.mid: byte 18: chunk of"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;

  WriteBytes(dir / "old.song", {1, 2, 3});
  r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "broken.mid" + "' -o '" + dir / "old.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadText(dir / "old.song"), std::string("\1\2\3"));
  std::vector<std::string> files = dir.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"broken.mid", "old.song"}));

  r = RunTool(MARROWFEN_SONG_TOOL, "check '" + dir / "old.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("old.song: byte 0: too short"), std::string::npos) << r.err;

  const char* usage[] = {"", "import", "import a.mid", "import a.mid -o", "import a.mid -o b.song --tail -1",
                         "import a.mid -o b.song --tail x", "import a.mid -o b.song --frobnicate", "dump", "play x"};
  for (const char* args : usage) {
    r = RunTool(MARROWFEN_SONG_TOOL, args, dir);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("see --help"), std::string::npos) << args << ": " << r.err;
  }
  r = RunTool(MARROWFEN_SONG_TOOL, "--help", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: marrowfen-song import IN.mid -o OUT.song [--tail SECONDS]"), std::string::npos);
}
