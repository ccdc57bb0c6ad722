// The test host's own malloc family: each call goes to glibc's allocator and, while the
// calling thread is watched, is counted. operator new and delete use malloc and free.
#include "tests/plugin/allocation_counter.h"

#include <atomic>
#include <cstdlib>

namespace {
thread_local int watching = 0;
std::atomic<size_t> watched{0};

inline void Note() {
  if (watching > 0) watched.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

WatchAllocations::WatchAllocations() { watching += 1; }
WatchAllocations::~WatchAllocations() { watching -= 1; }
size_t WatchedAllocations() { return watched.load(); }

#if defined(__SANITIZE_ADDRESS__)
bool AllocationCounterWorks() { return false; }
#else
bool AllocationCounterWorks() { return true; }

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  Note();
  return __libc_realloc(block, size);
}
void free(void* block) {
  if (block != nullptr) Note();
  __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  Note();
  *block = __libc_memalign(alignment, size);
  return *block == nullptr ? 12 /* ENOMEM */ : 0;
}
}
#endif
