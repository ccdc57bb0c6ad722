/*
 * Reads CLOCK_MONOTONIC in whole milliseconds and sleeps with nanosleep.
 */
#include "app/platform/clock.h"

#include <time.h>

uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

void SleepMs(uint32_t milliseconds) {
  timespec rest{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
  // A signal interrupting nanosleep leaves the unslept time in rest, so each retry sleeps only the
  // remainder.
  while (nanosleep(&rest, &rest) != 0) {
  }
}
