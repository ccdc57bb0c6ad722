// Where `-o PATH` writes: a FIFO, a device or a socket is written straight to and stays what
// it is; a link keeps pointing at the file it names, which is replaced; a replaced file keeps
// its permission bits; "-" is standard output. Nothing is left behind beside any of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/common/output_file.h"

namespace {

const std::string kContents = "RIFF and a few bytes more\n";
const std::vector<uint8_t> kBytes(kContents.begin(), kContents.end());

std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
  return all;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(OutputTarget, AFifoIsWrittenStraightToAndStaysAFifo) {
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    received = ReadAll(fd);
    ::close(fd);
  });
  std::string error;
  EXPECT_TRUE(WriteOutputFile(fifo, kBytes, error)) << error;
  reader.join();
  EXPECT_EQ(received, kContents);
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputTarget, ASocketIsWrittenStraightTo) {
  TempDir dir;
  const std::string path = dir / "socket";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string received;
  std::thread reader([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    received = ReadAll(fd);
    ::close(fd);
  });
  std::string error;
  EXPECT_TRUE(WriteOutputFile(path, kBytes, error)) << error;
  reader.join();
  ::close(listener);
  EXPECT_EQ(received, kContents);
  EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
}

// A node with /dev/full's numbers, made where the test may make one (root, a file system
// that allows devices); the real /dev/full is never written.
TEST(OutputTarget, AFullDeviceGivesAnErrorThatNamesItAndStaysADevice) {
  struct stat full;
  if (::geteuid() != 0 || ::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) {
    GTEST_SKIP() << "needs root and a /dev/full to copy the device numbers of";
  }
  TempDir dir;
  const std::string node = dir / "full";
  if (::mknod(node.c_str(), S_IFCHR | 0666, full.st_rdev) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  int probe = ::open(node.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "this file system opens no devices: " << std::strerror(errno);
  ::close(probe);

  std::string error;
  EXPECT_FALSE(WriteOutputFile(node, kBytes, error));
  EXPECT_EQ(error.rfind(node + ": write failed: ", 0), 0u) << error;
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  struct stat after;
  ASSERT_EQ(::lstat(node.c_str(), &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, full.st_rdev);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"full"});
}

// The link stays as it was written; the file it finally names is replaced in its own folder,
// with its permission bits, and a link to nothing yet makes the file it names.
TEST(OutputTarget, ALinkKeepsPointingAtItsFileWhichIsReplaced) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link (in out/) -> what it says
    std::string file;                                        // in files/, "" for none yet
  };
  const Case cases[] = {
      {"relative", {{"out.wav", "../files/real.wav"}}, "real.wav"},
      {"absolute", {{"out.wav", "ABSOLUTE/files/real.wav"}}, "real.wav"},
      {"a link to a link", {{"out.wav", "hop.wav"}, {"hop.wav", "../files/real.wav"}}, "real.wav"},
      {"a link to nothing yet", {{"out.wav", "../files/real.wav"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "files");
    const std::string real = dir / "files/real.wav";
    if (!c.file.empty()) {
      WriteWholeFile(real, "old");
      ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    }
    for (const auto& [link, target] : c.links) {
      std::string says = target;
      if (says.rfind("ABSOLUTE", 0) == 0) says = dir.path() + says.substr(std::strlen("ABSOLUTE"));
      ASSERT_EQ(::symlink(says.c_str(), (dir / "out/" + link).c_str()), 0);
    }
    std::string error;
    EXPECT_TRUE(WriteOutputFile(dir / "out/out.wav", kBytes, error)) << error;
    EXPECT_EQ(ReadWholeFile(real), kContents);
    EXPECT_EQ(ModeOf(real) & 07777, c.file.empty() ? 0644u : 0640u);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(S_ISLNK(ModeOf(dir / "out/" + link))) << link;
    }
    EXPECT_EQ(FilesIn(dir / "files"), std::vector<std::string>{"real.wav"});
    EXPECT_EQ(FilesIn(dir / "out").size(), c.links.size());
  }
}

TEST(OutputTarget, AReplacedFileKeepsItsPermissionBits) {
  for (mode_t mode : {0600, 0640, 0755, 0444, 02750}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir / "out.patch";
    WriteWholeFile(path, "old contents, longer than the new ones are going to be");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    std::string error;
    EXPECT_TRUE(WriteOutputFile(path, kBytes, error)) << error;
    EXPECT_EQ(ReadWholeFile(path), kContents);
    EXPECT_EQ(ModeOf(path) & 07777, mode);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"out.patch"});
  }
}

TEST(OutputTarget, AFolderIsRefused) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteOutputFile(dir.path(), kBytes, error));
  EXPECT_EQ(error, dir.path() + ": is a folder");
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// Runs `write` with standard output going to `fd`, then puts standard output back.
template <typename Write>
void WithStandardOutput(int fd, Write write) {
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  write();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

TEST(OutputTarget, DashIsStandardOutput) {
  TempDir dir;
  const std::string captured = dir / "stdout";
  int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  bool ok = false;
  std::string error;
  WithStandardOutput(fd, [&] { ok = WriteOutputFile("-", kBytes, error); });
  ::close(fd);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(ReadWholeFile(captured), kContents);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"stdout"});
}

// Binary output is refused on a terminal; text (a disassembly) is what a terminal is for.
TEST(OutputTarget, DashRefusesBinaryOutputOnATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  bool binary = true, text = false;
  std::string binaryError, textError;
  WithStandardOutput(terminal, [&] {
    binary = WriteOutputFile("-", kBytes, binaryError);
    text = WriteOutputFile("-", kBytes, textError, OutputContent::kText);
  });
  ::close(terminal);
  ::close(master);
  EXPECT_FALSE(binary);
  EXPECT_NE(binaryError.find("standard output is a terminal"), std::string::npos) << binaryError;
  EXPECT_TRUE(text) << textError;
}

}  // namespace
