/*
 * Implements the file helpers on raw POSIX descriptors, wrapping them in stdio streams; new files
 * are created exclusively, temporaries come from mkstemp beside the target, and the executable's
 * folder comes from /proc/self/exe.
 */
#include "app/platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::FILE* OpenNewFile(const std::string& path) {
  // O_EXCL makes open fail when the name exists, even as a dangling link; the umask narrows 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

std::FILE* OpenTemporaryBeside(const std::string& path, std::string& temporary) {
  // mkstemp replaces the six X's, keeping the temporary in the target's folder so a later rename
  // stays on one file system.
  std::string pattern = path + ".partial-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0644);  // mkstemp makes 0600; the result is an ordinary output file
  temporary = pattern;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
  }
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  // readlink does not terminate the buffer, so n sets the string's length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts; folders and devices do not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void PrepareFileWrites() { ::signal(SIGXFSZ, SIG_IGN); }
