// F7's WAV export: the file is what marrowfen-render writes for the same piece; an existing
// file is never touched; a failed creation or write is reported, leaves no file, and the
// program goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/platform/files.h"
#include "app/shell.h"
#include "tests/support/fake_shell_platform.h"
#include "tests/support/temp_dir.h"

namespace {

const std::vector<std::string> kWritten = {kStatusWriteQueued, kStatusWriting, kStatusWriteComplete};
const std::vector<std::string> kFailed = {kStatusWriteQueued, kStatusWriting, kStatusWriteFailed};

size_t FilesIn(const std::string& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

TEST(WavExport, TheEmbeddedPieceIsWhatTheRendererWrites) {
  TempDir dir;
  FakeShellPlatform fake;
  Shell shell;
  fake.Attach(shell);
  std::string error;
  ASSERT_TRUE(ShellStartUp(shell, error)) << error;
  // Chosen at once: usually before the render ends, so the render's end starts the write.
  fake.dialogAnswers.push_back(dir / "f7.wav");
  ShellSave(shell);
  ShellJoinThreads(shell);
  fake.RunLoop(shell);
  ReleaseEngine(shell.job);
  EXPECT_EQ(fake.statuses, kWritten);
  ASSERT_EQ(fake.renderProgress.empty() ? -1 : fake.renderProgress.back(), 100);

  std::string command = std::string(MARROWFEN_RENDER) + " -o " + (dir / "render.wav");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string written = ReadWholeFile(dir / "f7.wav");
  EXPECT_EQ(written.size(), 44 + size_t{shell.job.capacityFrames} * 8);
  EXPECT_TRUE(written == ReadWholeFile(dir / "render.wav")) << "F7's file differs from marrowfen-render's";
}

TEST(WavExport, AnExistingFileIsLeftByteForByteUntouched) {
  FakeShell t(100);
  const std::string kOld = "an earlier take, not to be lost";
  WriteWholeFile(t.dir / "take.wav", kOld);
  t.Run("done loop F7=take.wav");
  EXPECT_EQ(t.fake.statuses, kFailed);
  EXPECT_EQ(ReadWholeFile(t.dir / "take.wav"), kOld);
  EXPECT_EQ(FilesIn(t.dir.path()), 1u);
}

TEST(WavExport, APlaceThatCannotBeWrittenIsReported) {
  FakeShell t(100);
  std::string readOnly = t.dir / "read-only";
  std::filesystem::create_directory(readOnly);
  chmod(readOnly.c_str(), 0555);
  WriteWholeFile(t.dir / "plain-file", "x");
  std::filesystem::create_directory(t.dir / "folder.wav");
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a read-only folder", readOnly + "/out.wav"},
      {"a folder that does not exist", t.dir / "missing/out.wav"},
      {"a file taken for a folder", t.dir / "plain-file/out.wav"},
      {"a folder of that name", t.dir / "folder.wav"},
      {"a system folder", "/proc/marrowfen-test.wav"},
  };
  for (const Case& c : cases) {
    // Permissions do not bind the superuser; the other cases still apply.
    if (c.path.rfind(readOnly + "/", 0) == 0 && access(readOnly.c_str(), W_OK) == 0) continue;
    FakeShell one(100);
    one.Run("done loop F7=" + c.path);
    EXPECT_EQ(one.fake.statuses, kFailed) << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.path) && !std::filesystem::is_directory(c.path)) << c.what;
    // The command was taken: F7 opens no second dialog, and the window goes on.
    one.Run("F7=again.wav F6");
    EXPECT_EQ(one.fake.dialogInitialPaths.size(), 1u) << c.what;
  }
  EXPECT_EQ(FilesIn(readOnly), 0u);
}

// A write that fails part way, here at the file-size limit (as a full disk would): in a
// child process, since the limit cannot be lifted again.
TEST(WavExport, AWriteFailingPartWayReportsFailureAndLeavesNoFile) {
  FakeShell t(20000);  // 160 kB of frames
  const std::string path = t.dir / "cut.wav";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PrepareFileWrites();  // what the program does at start-up
    rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    t.Run("done loop F7=" + path + " F7=again.wav");
    bool ok = t.fake.statuses == kFailed && !std::filesystem::exists(path) && t.fake.dialogInitialPaths.size() == 1;
    for (const std::string& status : t.fake.statuses) std::fprintf(stderr, "child status: %s\n", status.c_str());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
