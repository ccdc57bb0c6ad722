// File creation the shell and the tools need beyond the standard library.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for writing only if it does not exist yet (create-new); null otherwise.
std::FILE* OpenNewFile(const std::string& path);
// Creates a new, uniquely named file in the folder of `path`; its name goes to `temporary`.
std::FILE* OpenTemporaryBeside(const std::string& path, std::string& temporary);
// Renames `from` to `to`, replacing `to` if it exists.
bool RenameOver(const std::string& from, const std::string& to);
// The folder that holds the running executable, without a trailing separator.
std::string ExecutableFolder();
// An environment variable, or "" when unset.
std::string EnvironmentValue(const char* name);
bool FileExists(const std::string& path);
// Makes a write beyond the process's file-size limit fail with an error instead of ending
// the process, so that a writer can report it and remove its partial file.
void PrepareFileWrites();
