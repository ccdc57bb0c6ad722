/*
 * Milliseconds since boot from GetTickCount64, and a blocking Sleep.
 */
#include "app/platform/clock.h"

#include <windows.h>

uint64_t MonotonicMs() { return GetTickCount64(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }
