// The shell's commands against a fake window system: each row is a script of events (keys,
// dialog answers, the clock, the render's end, the main loop running posted events) and what
// the window must show afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/shell.h"
#include "tests/support/fake_shell_platform.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts the separator between values and none at the ends, so {"a", "b"} with " | " gives "a | b"
// and an empty vector gives "". The table's expected strings are written in this form.
template <typename T>
std::string Joined(const std::vector<T>& values, const char* separator) {
  std::ostringstream out;
  for (size_t i = 0; i < values.size(); ++i) out << (i ? separator : "") << values[i];
  return out.str();
}

// Sorts the names so the comparison with a row's written file does not depend on the order the
// file system lists them.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the table: a script run on a FakeShell, and every list the fake window recorded, each
// compared as a joined string.
struct ShellCase {
  const char* name;
  const char* script;
  const char* statuses;  // joined by " | "
  const char* timers;    // the delays asked for
  // How many save dialogs opened; each must offer the same initial path.
  int dialogs;
  const char* written;  // the one file written, or ""
  // The progress values reported to the render and playback bars, joined by spaces. By default a
  // row expects no report, no quit and a Song of length 1000.
  const char* renderBar = "";
  const char* playbackBar = "";
  bool quit = false;
  uint32_t songLength = 1000;
};

// Lets gtest show a failing row as its quoted script.
void PrintTo(const ShellCase& c, std::ostream* out) { *out << '"' << c.script << '"'; }

const char* const S = " | ";

// In "t+3000 F6", F6 comes 3000 ms after start-up, so the timer asks for the 5000 ms left of the
// 8000 ms head start.
const ShellCase kShellCases[] = {
    // F6 and its timer: the head start is counted from start-up.
    {"F6 at start-up waits out the head start", "F6 timer played", "Still precalculating... | Playing...", "8000",
     0, "", "", "0 100"},
    {"F6 after 3 s waits the rest", "t+3000 F6", "Still precalculating...", "5000", 0, ""},
    {"F6 1 ms before the end of the head start", "t+7999 F6", "Still precalculating...", "1", 0, ""},
    {"F6 at the end of the head start plays almost at once", "t+8000 F6", "Still precalculating...", "10", 0, ""},
    {"F6 long after start-up plays almost at once", "t+600000 F6", "Still precalculating...", "10", 0, ""},
    {"F6 a second time does nothing", "F6 t+100 F6", "Still precalculating...", "8000", 0, ""},
    // The two commands exclude each other.
    {"F7 after F6 opens no dialog", "F6 F7=a.wav", "Still precalculating...", "8000", 0, ""},
    {"F6 after a file was chosen does nothing", "F7=a.wav F6", "Writing queued till rendering completes...", "", 1,
     ""},
    {"F7 a second time opens no dialog", "F7=a.wav F7=b.wav done loop",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 1, "a.wav",
     "100"},
    // The hand-over of the write, in every order.
    {"a file chosen while rendering waits for the render", "F7=a.wav progress=40 loop",
     "Writing queued till rendering completes...", "", 1, "", "40"},
    {"a file chosen while rendering is written once the render ends", "F7=a.wav done loop",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 1, "a.wav",
     "100"},
    {"the write waits for the main loop, not the render thread", "F7=a.wav done",
     "Writing queued till rendering completes...", "", 1, ""},
    {"a file chosen after the render is written at once", "done loop F7=a.wav",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 1, "a.wav",
     "100"},
    {"the render's end still queued when the file is chosen", "done F7=a.wav loop",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 1, "a.wav",
     "100"},
    {"a name without extension gets .wav", "done loop F7=piece",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 1,
     "piece.wav", "100"},
    // Cancelling leaves the program idle.
    {"a cancelled dialog changes nothing", "F7=cancel done loop", "", "", 1, "", "100"},
    {"F6 still works after a cancelled dialog", "F7=cancel F6", "Still precalculating...", "8000", 1, ""},
    {"F7 still works after a cancelled dialog", "F7=cancel F7=b.wav done loop",
     "Writing queued till rendering completes... | [Writing WAV file...] | WAV writing complete.", "", 2, "b.wav",
     "100"},
    // Closing, playback failures, an empty Song.
    {"closing while a write waits for the render ends without writing", "F7=a.wav close",
     "Writing queued till rendering completes...", "", 1, "", "", "", true},
    {"a device that cannot be opened is reported", "nodevice F6 timer played",
     "Still precalculating... | Playing... | Cannot open the audio device :(", "8000", 0, ""},
    {"a Song of length 0 plays nothing and fills the bar", "F6 timer played", "Still precalculating... | Playing...",
     "8000", 0, "", "", "100", false, 0},
};

class ShellScript : public testing::TestWithParam<ShellCase> {};

TEST_P(ShellScript, ShowsWhatItShould) {
  const ShellCase& c = GetParam();
  FakeShell t(c.songLength);
  t.Run(c.script);
  EXPECT_EQ(Joined(t.fake.statuses, S), c.statuses);
  EXPECT_EQ(Joined(t.fake.timers, " "), c.timers);
  EXPECT_EQ(static_cast<int>(t.fake.dialogInitialPaths.size()), c.dialogs);
  // Every dialog offers the same default name, whatever the script did before it.
  for (const std::string& initial : t.fake.dialogInitialPaths) EXPECT_EQ(initial, "quillon-Marrowfen.wav");
  // Each accepted command confirms the text is read-only once.
  bool accepted = !t.fake.statuses.empty();
  // A script whose only command is a cancelled dialog shows no status, so it must make no such
  // call.
  EXPECT_EQ(t.fake.readOnlyCalls, accepted ? 1 : 0);
  EXPECT_EQ(Joined(t.fake.renderProgress, " "), c.renderBar);
  EXPECT_EQ(Joined(t.fake.playbackProgress, " "), c.playbackBar);
  EXPECT_EQ(t.fake.quit, c.quit);
  std::string written = c.written;
  // The listing must equal the expected name exactly. An empty expectation therefore requires an
  // empty directory, so a write that failed or never started left nothing behind.
  EXPECT_EQ(Joined(FilesIn(t.dir.path()), " "), written);
  if (!written.empty()) {
    // Using == inside EXPECT_TRUE reports a mismatch without printing both files' bytes.
    EXPECT_TRUE(ReadWholeFile(t.dir / written) == t.ExpectedWav());
  }
  if (c.songLength == 0) {
    EXPECT_EQ(TheFakeAudio.opens, 0);
  }
}

// Builds each row's test name from its description by turning every character that is not a letter
// or digit into '_'. For example, "F6 after 3 s waits the rest" becomes
// "F6_after_3_s_waits_the_rest".
INSTANTIATE_TEST_SUITE_P(Shell, ShellScript, testing::ValuesIn(kShellCases),
                         [](const testing::TestParamInfo<ShellCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(Shell, PlaybackPlaysTheRenderBufferInOrder) {
  FakeShell t(3000);
  t.Run("F6 timer played");
  // 3000 frames of two channels give 6000 samples sent to the device.
  ASSERT_EQ(TheFakeAudio.received.size(), size_t{3000} * 2);
  // The samples must match the render buffer from its start, in order, and the device must be
  // closed once.
  EXPECT_TRUE(std::equal(TheFakeAudio.received.begin(), TheFakeAudio.received.end(), t.shell.job.frames.get()));
  EXPECT_EQ(TheFakeAudio.closes, 1);
}

TEST(Shell, PlaybackTimerDelay) {
  struct Case {
    uint64_t start, now;
    uint32_t delay;
  } cases[] = {
      {0, 0, 8000},
      {1000, 4000, 5000},
      {1000, 8999, 1},
      {1000, 9000, 10},
      {0, (uint64_t{1} << 32) + 100, 10},
      {5000, 4000, 10},  // a clock that went backwards wraps to a huge difference
  };
  // Start 1000 and now 4000 leave 8000 − 3000 = 5000 ms. From 8000 ms on, the delay is the 10 ms
  // floor, even for a gap past 32 bits or a clock that went backwards.
  for (const Case& c : cases) EXPECT_EQ(PlaybackTimerDelay(c.start, c.now), c.delay) << c.start << " " << c.now;
}

TEST(Shell, DefaultExtension) {
  struct Case {
    const char *chosen, *saved;
  } cases[] = {
      {"/music/piece", "/music/piece.wav"},
      {"/music/piece.wav", "/music/piece.wav"},
      {"/music/piece.WAV", "/music/piece.WAV"},
      {"/music/piece.flac", "/music/piece.flac"},
      {"/music.d/piece", "/music.d/piece.wav"},
      {"piece", "piece.wav"},
  };
  // Only a name with no extension gets ".wav". An existing extension is kept in any letter case,
  // and a dot in a folder name does not count as one.
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.chosen, "wav"), c.saved);
}

}  // namespace
