/*
 * Writes stamped lines to stderr, but only after StartTrace found MARROWFEN_TRACE non-empty;
 * StartTrace also sets the clock origin that every stamp subtracts.
 */
#include "app/trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "app/platform/clock.h"
#include "app/platform/files.h"

namespace {
bool traceOn = false;
uint64_t traceOrigin = 0;  // ms
}  // namespace

bool StartTrace() {
  traceOrigin = MonotonicMs();
  traceOn = !EnvironmentValue("MARROWFEN_TRACE").empty();
  return traceOn;
}

void Trace(const char* format, ...) {
  if (!traceOn) return;
  std::fprintf(stderr, "[%6llu ms] ", static_cast<unsigned long long>(MonotonicMs() - traceOrigin));
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  // Flushing each line lets a reader of stderr see it at once.
  std::fflush(stderr);
}
