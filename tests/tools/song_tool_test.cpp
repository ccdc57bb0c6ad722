/*
 * Runs marrowfen-song as a separate process on MIDI files built in code and checks what it writes,
 * prints and returns. Each test works in its own ScratchFolder. Refused input must exit with 2,
 * print one line, write nothing and leave an existing output as it was. OneNote is the small file
 * for import, dump and check. ThreeBars drives a table of import options, each case checked
 * against its summary, its messages and the song file it leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tests/tools/midi_test_files.h"
#include "tests/tools/tool_runner.h"

namespace {
// A4 (note 69) on at the start and off 96 ticks later, which the import reads as half a second.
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
  // Tick 345, sample 22080 (345 × 64) and 22080 / 44100 = 0.5007 s.
  EXPECT_NE(r.out.find("       345       22080      0.5007   0  note-off     69 A4"), std::string::npos) << r.out;

  r = RunTool(MARROWFEN_SONG_TOOL, "check '" + dir / "out.song" + "'", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("well formed: 2 tracks, 2 events"), std::string::npos) << r.out;
}

TEST(SongTool, RefusedInputLeavesNoOutputAndKeepsAnOldOne) {
  ScratchFolder dir("song-tool-refused");
  Bytes broken = OneNote();
  // The error points at byte 18, the track chunk's length field after the 14-byte header chunk.
  broken.resize(broken.size() - 2);  // the last chunk now runs past the end
  WriteBytes(dir / "broken.mid", broken);
  ToolResult r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "broken.mid" + "' -o '" + dir / "new.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("broken.mid: byte 18: chunk of"), std::string::npos) << r.err;
  // The only newline must be the last character.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;

  WriteBytes(dir / "old.song", {1, 2, 3});
  r = RunTool(MARROWFEN_SONG_TOOL, "import '" + dir / "broken.mid" + "' -o '" + dir / "old.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadText(dir / "old.song"), std::string("\1\2\3"));
  std::vector<std::string> files = dir.Files();
  std::sort(files.begin(), files.end());
  // Only the two inputs remain, so a refused import leaves no temporary file beside old.song.
  EXPECT_EQ(files, (std::vector<std::string>{"broken.mid", "old.song"}));

  r = RunTool(MARROWFEN_SONG_TOOL, "check '" + dir / "old.song" + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("old.song: byte 0: too short"), std::string::npos) << r.err;

  // Each malformed command line, including an unknown command, exits with 2 and points to --help.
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

// What import tells on the command line, option by option, for a file with a system exclusive
// event, two meta events (text, time signature) and an "all notes off" on MIDI channel 2.
TEST(SongTool, ImportOptionsSummaryNotesAndWarnings) {
  struct Case {
    const char* options;
    int status;
    const char* summary;               // on stdout; "" when nothing is written
    std::vector<const char*> errLines;  // each expected on stderr
    std::vector<const char*> errAbsent;
  };
  // Shared by the cases whose options keep channel 2 and do not turn the warning into an error.
  const char* kWarning = "in.mid: warning: 1 events of controllers 120-127";
  // With --tail 0 the default length is 3101 ticks × 64 = 198464 samples, shown as 4.500 s; taking
  // bar 2 alone gives 1033 ticks, 66112 samples, 1.499 s.
  const Case cases[] = {
      {"", 0, "9 events on channels 0,1, 4.500 s (198464 samples)",
       {"1 system exclusive events left out", "2 meta events left out", kWarning}, {"error"}},
      {"--drum-triggers", 0, "9 events on channels 0,1", {"1 system exclusive events left out"}, {"warning"}},
      {"--werror", 2, "", {"in.mid: error: 1 events of controllers 120-127", "(--werror)"}, {}},
      {"--channels 2=5", 0, "9 events on channels 0,5", {kWarning}, {}},
      {"--channels 1=3,2=4", 0, "9 events on channels 3,4", {kWarning}, {}},
      {"--channels 2=-", 0, "5 events on channel 0", {"4 events of channels that --channels leaves out"},
       {"warning"}},
      {"--from 2 --to 2", 0, "4 events on channels 0,1, 1.499 s (66112 samples)",
       {"6 events outside the bars taken left out", "1 notes still sounding at the end of the bars taken"},
       {"warning"}},
      {"--from 3", 0, "5 events on channels 0,1", {kWarning}, {}},
      {"--from 3 --to 2", 2, "", {"--to 2 comes before --from 3 (see --help)"}, {}},
      {"--from 0", 2, "", {"--from 0: give a bar number from 1"}, {}},
      {"--to x", 2, "", {"--to x: give a bar number from 1"}, {}},
      {"--channels 0=3", 2, "", {"\"0=3\" is not MIDI=PATCH"}, {}},
      {"--channels 1=16", 2, "", {"\"1=16\" is not MIDI=PATCH"}, {}},
      {"--channels 1=2,3", 2, "", {"\"3\" is not MIDI=PATCH"}, {}},
  };
  ScratchFolder dir("song-tool-options");
  WriteBytes(dir / "in.mid", ThreeBars());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Without this, a refused case could find the previous case's file and fail the check that
    // nothing is written.
    std::filesystem::remove(dir / "out.song");
    ToolResult r = RunTool(MARROWFEN_SONG_TOOL,
                           "import '" + dir / "in.mid" + "' -o '" + dir / "out.song" + "' --tail 0 " + c.options, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const char* line : c.errLines) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    for (const char* text : c.errAbsent) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
    // A refused import must write no file and print nothing on stdout, so there is no summary to
    // check.
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(dir / "out.song"));
      EXPECT_EQ(r.out, "");
      continue;
    }
    // The summary follows the output path and ": ", on exactly one line.
    EXPECT_NE(r.out.find(dir / "out.song" + ": " + c.summary), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    std::vector<uint8_t> song;
    std::string error;
    EXPECT_TRUE(LoadSongFile(dir / "out.song", song, error)) << error;
  }
}
