/*
 * Creates output files on Windows. A file is created only if its name is still free, and its
 * handle is then wrapped in a binary C stream. OpenTemporaryBeside tries a series of names beside
 * the target for a temporary, and RenameOver later moves that temporary over the target. The
 * remaining helpers answer small path and environment questions.
 */
#include "app/platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

namespace {
// A FILE over a handle just created; the handle is closed if that fails.
std::FILE* StreamOver(HANDLE handle) {
  // On success the descriptor owns the handle, so closing the descriptor closes the handle too;
  // only on failure is the handle still closed here.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  // _close releases the descriptor and with it the handle.
  if (file == nullptr) _close(fd);
  return file;
}

HANDLE CreateNew(const std::string& path) {
  // CREATE_NEW fails when the name already exists, which lets OpenTemporaryBeside probe names;
  // FILE_SHARE_READ lets others read but not write meanwhile.
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}
}  // namespace

std::FILE* OpenNewFile(const std::string& path) {
  HANDLE handle = CreateNew(path);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return StreamOver(handle);
}

std::FILE* OpenTemporaryBeside(const std::string& path, std::string& temporary) {
  // Create-new on names that differ by process and attempt, until one is free.
  unsigned long process = GetCurrentProcessId();
  // At most 1,000 names: for "out.wav" in process 1234 the first try is "out.wav.partial-1234-0".
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = path + ".partial-" + std::to_string(process) + "-" + std::to_string(attempt);
    HANDLE handle = CreateNew(name);
    if (handle != INVALID_HANDLE_VALUE) {
      std::FILE* file = StreamOver(handle);
      if (file == nullptr) {
        // StreamOver has already closed the handle, so the empty file can be deleted.
        DeleteFileA(name.c_str());
        return nullptr;
      }
      temporary = name;
      return file;
    }
    // Any other error, such as a missing folder or no access, ends the search at once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string ExecutableFolder() {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // n equal to MAX_PATH means a truncated path; both cases fall back to ".".
  if (n == 0 || n >= MAX_PATH) return ".";
  std::string path(buffer, n);
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? "." : path.substr(0, separator);
}

std::string EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // A directory counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows has no signal for an over-size write: the write just fails.
void PrepareFileWrites() {}
