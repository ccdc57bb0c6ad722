/*
 * Implements the output targets on POSIX. OpenOutput follows links by hand, refuses folders, opens
 * devices, FIFOs and sockets in place, and otherwise creates a temporary beside the resolved name
 * with the right permission bits. FinishOutput flushes, fsyncs the temporary, closes it, renames
 * it over the resolved name and syncs the folder, so the name holds either the old content or the
 * complete new one. Each of FinishOutput and AbandonOutput clears file and temporary, and every
 * failure after the temporary exists unlinks it.
 */
#include "app/platform/output_target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/platform/files.h"

namespace {
constexpr mode_t kNewFileMode = 0644;
// Includes the setuid, setgid and sticky bits, so an existing file keeps all of them.
constexpr mode_t kPermissionBits = 07777;
constexpr int kMaxLinkHops = 40;  // as many as the kernel follows before ELOOP

// Must run before any call that may change errno.
std::string Reason() { return std::strerror(errno); }

// For example "a/b.wav" gives "a", "/b.wav" gives "/" and "b.wav" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from `path` to the name of what they finally point at (which may not
// exist yet). `info` is that file's, when `exists`.
bool FollowLinks(const std::string& path, std::string& named, struct stat& info, bool& exists, std::string& error) {
  named = path;
  // hop runs 0 to 40, so a chain of 40 links ending at a non-link resolves and a 41st link is
  // refused.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    // lstat rather than stat, so a link is seen and followed here; ENOENT means the final name is
    // free to create, and any other error stops.
    if (::lstat(named.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        error = path + ": " + Reason();
        return false;
      }
      exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return true;
    }
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(named.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
      error = path + ": cannot read the link " + named + ": " + Reason();
      return false;
    }
    std::string link(buffer, static_cast<size_t>(n));
    // A relative target is taken from the link's own folder, e.g. out/x.wav pointing to ../y.wav
    // gives out/../y.wav.
    named = link[0] == '/' ? link : FolderOf(named) + "/" + link;
  }
  error = path + ": too many levels of symbolic links";
  return false;
}

int ConnectToSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL that the copy below includes.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno; restoring it lets the caller's Reason() report the connect
    // failure.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// A device, FIFO or socket: opened as it is, never created, truncated or replaced.
bool OpenInPlace(const std::string& named, const struct stat& info, OutputTarget& target, std::string& error) {
  // A socket cannot be opened by name, so it is connected to instead; without O_CREAT or O_TRUNC a
  // device or FIFO is left as it is.
  int fd = S_ISSOCK(info.st_mode) ? ConnectToSocket(named) : ::open(named.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = target.path + ": cannot open for writing: " + Reason();
    return false;
  }
  target.file = ::fdopen(fd, "wb");
  if (target.file == nullptr) {
    error = target.path + ": " + Reason();
    ::close(fd);
    return false;
  }
  return true;
}

bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder (EINVAL): there is nothing more to be done there.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  // errno is kept across close so the caller reports the fsync error.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}
}  // namespace

bool OpenOutput(const std::string& path, OutputContent content, OutputTarget& target, std::string& error) {
  // Resetting first keeps fields from an earlier use out of this one.
  target = OutputTarget{};
  target.path = path;
  if (path == kStandardOutputPath) {
    // Only binary content is refused on a terminal; text may go there.
    if (content == OutputContent::kBinary && ::isatty(STDOUT_FILENO) == 1) {
      error = "standard output is a terminal: give -o FILE, or send it on with a pipe";
      return false;
    }
    target.file = stdout;
    target.standardOutput = true;
    return true;
  }
  std::string named;
  struct stat info;
  bool exists = false;
  if (!FollowLinks(path, named, info, exists, error)) return false;
  // A dangling name has exists false and is created as a new file.
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) return OpenInPlace(named, info, target, error);

  // The temporary sits beside the resolved file, not the link, so the rename replaces that file
  // and the link survives.
  target.file = OpenTemporaryBeside(named, target.temporary);
  if (target.file == nullptr) {
    error = path + ": cannot create a temporary file beside it: " + Reason();
    return false;
  }
  target.replaced = named;
  // An existing 0755 file stays 0755 and a new name gets 0644; fchmod is not narrowed by the
  // umask.
  const mode_t mode = exists ? (info.st_mode & kPermissionBits) : kNewFileMode;
  if (::fchmod(::fileno(target.file), mode) != 0) {
    error = path + ": cannot set the permissions of " + target.temporary + ": " + Reason();
    AbandonOutput(target);
    return false;
  }
  return true;
}

bool FinishOutput(OutputTarget& target, std::string& error) {
  bool ok = std::fflush(target.file) == 0;
  if (!ok) error = target.path + ": write failed: " + Reason();
  // Only a replacement is fsynced, so its data reaches the disk before the rename makes it
  // visible.
  if (ok && !target.temporary.empty() && ::fsync(::fileno(target.file)) != 0) {
    error = target.path + ": cannot sync " + target.temporary + " to disk: " + Reason();
    ok = false;
  }
  // Standard output stays open; a close error is reported only when nothing failed earlier,
  // keeping the first message.
  if (!target.standardOutput && std::fclose(target.file) != 0 && ok) {
    error = target.path + ": write failed: " + Reason();
    ok = false;
  }
  // Cleared on every path so a later AbandonOutput cannot close the stream twice.
  target.file = nullptr;
  // Standard output and in-place targets end here.
  if (target.temporary.empty()) return ok;
  // rename swaps the name in one step, so readers see either the old file or the new one.
  if (ok && !RenameOver(target.temporary, target.replaced)) {
    error = target.path + ": cannot rename " + target.temporary + " to " + target.replaced + ": " + Reason();
    ok = false;
  }
  // Any failure removes the temporary, leaving the old file as it was.
  if (!ok) {
    ::unlink(target.temporary.c_str());
    target.temporary.clear();
    return false;
  }
  target.temporary.clear();
  // The rename is durable only once the folder that holds the name is.
  if (!SyncFolder(FolderOf(target.replaced))) {
    // The new file is already in place, so nothing is removed on this failure.
    error = target.path + ": written, but its folder could not be synced to disk: " + Reason();
    return false;
  }
  return true;
}

void AbandonOutput(OutputTarget& target) {
  // Standard output is never closed.
  if (target.file != nullptr && !target.standardOutput) std::fclose(target.file);
  target.file = nullptr;
  // Only the temporary is removed; the replaced file is touched only by a rename.
  if (!target.temporary.empty()) ::unlink(target.temporary.c_str());
  target.temporary.clear();
}
