/*
 * Wraps pthreads: a heap handle carries the entry and argument to a trampoline of pthread's
 * signature, and JoinThread waits, then frees it.
 */
#include "app/platform/thread.h"

#include <pthread.h>

struct ThreadHandle {
  pthread_t thread;
  void (*entry)(void*);
  void* argument;
};

namespace {
void* Trampoline(void* raw) {
  auto* handle = static_cast<ThreadHandle*>(raw);
  handle->entry(handle->argument);
  return nullptr;
}
}  // namespace

ThreadHandle* StartThread(void (*entry)(void*), void* argument, size_t stackBytes, const char* name) {
  auto* handle = new ThreadHandle{{}, entry, argument};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A size the system rejects leaves the attributes at their default.
  if (stackBytes > 0) pthread_attr_setstacksize(&attributes, stackBytes);
  int result = pthread_create(&handle->thread, &attributes, Trampoline, handle);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete handle;
    return nullptr;
  }
  // A name longer than 15 characters makes this call fail; the thread still runs, unnamed.
  pthread_setname_np(handle->thread, name);
  return handle;
}

void JoinThread(ThreadHandle* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}
