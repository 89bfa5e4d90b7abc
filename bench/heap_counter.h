// Counts the heap a program holds: linking heap_counter.cc into a program
// replaces its malloc, calloc, realloc, free and memalign family with
// fronts that forward to glibc's allocator and add up each block's
// malloc_usable_size. Every operator new (the program's, a plug-in's, the
// C++ library's) and C library allocations (PCRE2's, RE2's) come through
// them.
//
// Does not count memory mapped directly (PCRE2's JIT code, thread stacks)
// or glibc's own bookkeeping; counts usable sizes, which may exceed what
// was asked for. For benchmark programs only.
#ifndef BENCH_HEAP_COUNTER_H_
#define BENCH_HEAP_COUNTER_H_

namespace bench_heap {

// Bytes in blocks allocated and not yet freed, over all threads.
long long LiveBytes();

}  // namespace bench_heap

#endif  // BENCH_HEAP_COUNTER_H_
