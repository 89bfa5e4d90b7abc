/*
 * Replaces the C allocation functions with fronts that forward to glibc's __libc_ entry points and
 * keep, in one relaxed atomic, a running total of malloc_usable_size over live blocks. Allocating
 * fronts add the returned block's usable size, free subtracts it before releasing, and realloc
 * swaps the old size for the new one; LiveBytes reads the total.
 */
#include "bench/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's allocator, behind the counting fronts below.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> g_live_bytes{0};

long long Usable(void* p) {
  // A null pointer counts as zero bytes, so a failed allocation or free(nullptr) leaves the total
  // unchanged.
  return p == nullptr ? 0 : static_cast<long long>(malloc_usable_size(p));
}

void* Counted(void* p) {
  g_live_bytes.fetch_add(Usable(p), std::memory_order_relaxed);
  return p;
}

}  // namespace

namespace bench_heap {
long long LiveBytes() { return g_live_bytes.load(std::memory_order_relaxed); }
}  // namespace bench_heap

extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
void* realloc(void* p, size_t size) {
  // Read before the call, because a successful realloc may release p.
  const long long before = Usable(p);
  void* q = __libc_realloc(p, size);
  // A failed realloc leaves p as it was.
  if (q == nullptr && size != 0) return nullptr;
  // With size 0 and a null result, p counts as released: its size comes off, and Counted adds
  // nothing for the null.
  g_live_bytes.fetch_sub(before, std::memory_order_relaxed);
  return Counted(q);
}
void free(void* p) {
  g_live_bytes.fetch_sub(Usable(p), std::memory_order_relaxed);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  return Counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size) {
  return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  // On failure *out is left untouched and the error goes back as the return value.
  if (p == nullptr) return ENOMEM;
  *out = Counted(p);
  return 0;
}
}
