/*
 * Flushes every open C stream, then ends the process with code.
 */
#include "app/platform/process.h"

#include <windows.h>

#include <cstdio>

void EndProcess(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}
