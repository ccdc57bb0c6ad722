/*
 * Flushes every stdio output stream, then leaves at once through _exit.
 */
#include "app/platform/process.h"

#include <unistd.h>

#include <cstdio>

void EndProcess(int code) {
  std::fflush(nullptr);
  _exit(code);
}
