#include "app/platform/thread.h"

#include <windows.h>

struct ThreadHandle {
  HANDLE thread;
  void (*entry)(void*);
  void* argument;
};

namespace {
DWORD WINAPI Trampoline(LPVOID raw) {
  auto* handle = static_cast<ThreadHandle*>(raw);
  handle->entry(handle->argument);
  return 0;
}
}  // namespace

// The name is for debuggers only; Windows threads are found by id, so it is not set.
ThreadHandle* StartThread(void (*entry)(void*), void* argument, size_t stackBytes, const char* /*name*/) {
  auto* handle = new ThreadHandle{nullptr, entry, argument};
  // The size is reserved, not committed: pages are committed as the recursion reaches them.
  handle->thread = CreateThread(nullptr, stackBytes, Trampoline, handle,
                                stackBytes > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (handle->thread == nullptr) {
    delete handle;
    return nullptr;
  }
  return handle;
}

void JoinThread(ThreadHandle* thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->thread, INFINITE);
  CloseHandle(thread->thread);
  delete thread;
}
