// Threads with a stack of a chosen size: the render thread recurses once per node of the
// deepest chain a Patch can hold.
#pragma once

#include <cstddef>

// Enough for the deepest graph a Patch can hold (32,768 nodes in one chain), with room for
// sanitizer builds, whose frames are several times larger.
constexpr size_t kRenderThreadStackBytes = size_t{256} << 20;

struct ThreadHandle;

// Starts `entry(argument)` on a new thread; null if the system refused.
ThreadHandle* StartThread(void (*entry)(void*), void* argument, size_t stackBytes);
// Waits for the thread to end and frees the handle.
void JoinThread(ThreadHandle* thread);
