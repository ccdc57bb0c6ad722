// What every tool shares on its command line: exit statuses, one-line messages on stderr
// prefixed by the tool's name, and the --help test.
#pragma once

#include <cstdint>
#include <string>

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // an output could not be written, a render failed
constexpr int kExitBadInput = 2;  // a bad command line, a malformed or unreadable input

// The name messages start with ("marrowfen-song"); set once at the start of main.
void SetToolName(const char* name);
// Prints "NAME: message" and returns `code`, for `return Fail(...)`.
int Fail(int code, const std::string& message);
// A bad command line: the message, a pointer to --help, exit status 2.
int Usage(const std::string& message);
// "NAME: PATH: note: COUNT WHAT", only when count is not 0.
void Note(const std::string& path, uint32_t count, const char* what);
// True when any argument is -h or --help.
bool WantsHelp(int argc, char** argv);
