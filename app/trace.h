// The program's trace: with MARROWFEN_TRACE set in the environment, every status text and
// progress value as the window takes it, and the save dialog's opening and outcome, go to
// stderr, each line stamped with the milliseconds since the start. End-to-end tests read the
// window's state from there; without the variable nothing is written.
#pragma once

// Reads the environment and starts the clock; true when the trace is on.
bool StartTrace();
// One line, printf-style, without its line end; nothing unless the trace is on.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
