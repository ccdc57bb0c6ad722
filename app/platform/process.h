// Ending the program.
#pragma once

// Ends the process at once with `code`, whatever its other threads are doing: standard
// streams are flushed, but no destructors or exit handlers run, since the render and
// playback threads may still be using what they would tear down.
[[noreturn]] void EndProcess(int code);
