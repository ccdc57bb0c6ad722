// Time for the shell: a monotonic millisecond count and sleeping.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t MonotonicMs();
void SleepMs(uint32_t milliseconds);
