// Threads with a stack of a chosen size: the render thread recurses once per node of the
// deepest chain a Patch can hold.
#pragma once

#include <cstddef>

// Enough for the deepest graph a Patch can hold (32,768 nodes in one chain), with room for
// sanitizer builds, whose frames are several times larger.
constexpr size_t kRenderThreadStackBytes = size_t{256} << 20;

struct ThreadHandle;

// Starts `entry(argument)` on a new thread named `name` (at most 15 characters, shown by ps
// and top); `stackBytes` 0 takes the system's default. Null if the system refused.
ThreadHandle* StartThread(void (*entry)(void*), void* argument, size_t stackBytes, const char* name);
// Waits for the thread to end and frees the handle.
void JoinThread(ThreadHandle* thread);
