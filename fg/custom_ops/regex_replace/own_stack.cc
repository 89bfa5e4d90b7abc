#include "fg/custom_ops/regex_replace/own_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

// Sanitizers track each stack; a switch they are not told of reads as a
// wild jump (AddressSanitizer) or a thread running on foreign memory
// (ThreadSanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FG_OWN_STACK_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define FG_OWN_STACK_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FG_OWN_STACK_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define FG_OWN_STACK_TSAN 1
#endif

#ifdef FG_OWN_STACK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef FG_OWN_STACK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace fg {
namespace regex_replace_internal {
namespace {

// What the two sides of the switch share; lives on the caller's stack.
struct Switch {
  const std::function<void()>* work;
  std::exception_ptr error;
  ucontext_t caller;
  ucontext_t callee;
  void* stack = nullptr;  // the usable part, above the guard page
  std::size_t stack_bytes = 0;
#ifdef FG_OWN_STACK_ASAN
  void* caller_fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
#ifdef FG_OWN_STACK_TSAN
  void* caller_fiber = nullptr;
  void* callee_fiber = nullptr;
#endif
};

// ThreadSanitizer's function-exit hook of this very function would run after
// the switch back to the caller's fiber, and pop the caller's frame instead:
// the function is left uninstrumented (what it calls is not).
#ifdef FG_OWN_STACK_TSAN
#define FG_OWN_STACK_NO_TSAN __attribute__((no_sanitize("thread")))
#else
#define FG_OWN_STACK_NO_TSAN
#endif

// makecontext passes int arguments only, so the pointer travels in halves.
FG_OWN_STACK_NO_TSAN void RunWork(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<Switch*>(
      (static_cast<std::uintptr_t>(high) << 32) | low);
#ifdef FG_OWN_STACK_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom,
                                  &s->caller_size);
#endif
  try {
    (*s->work)();
  } catch (...) {
    s->error = std::current_exception();
  }
#ifdef FG_OWN_STACK_ASAN
  // nullptr: this stack is about to be unmapped, its fake frames with it.
  __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
#ifdef FG_OWN_STACK_TSAN
  __tsan_switch_to_fiber(s->caller_fiber, 0);
#endif
  // Returning resumes uc_link, the caller.
}

}  // namespace

void CallOnOwnStack(const std::function<void()>& work) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t mapped = kOwnStackBytes + page;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
  if (base == MAP_FAILED) {
    work();
    return;
  }
  // The lowest page stays inaccessible: running off the end faults there
  // instead of writing over whatever lies below.
  mprotect(base, page, PROT_NONE);

  Switch s;
  s.work = &work;
  s.stack = static_cast<char*>(base) + page;
  s.stack_bytes = kOwnStackBytes;
  bool switched = false;
  if (getcontext(&s.callee) == 0) {
    s.callee.uc_stack.ss_sp = s.stack;
    s.callee.uc_stack.ss_size = s.stack_bytes;
    s.callee.uc_link = &s.caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&s);
    makecontext(&s.callee, reinterpret_cast<void (*)()>(&RunWork), 2,
                static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xFFFFFFFFu));
#ifdef FG_OWN_STACK_TSAN
    s.caller_fiber = __tsan_get_current_fiber();
    s.callee_fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(s.callee_fiber, 0);
#endif
#ifdef FG_OWN_STACK_ASAN
    __sanitizer_start_switch_fiber(&s.caller_fake_stack, s.stack,
                                   s.stack_bytes);
#endif
    switched = swapcontext(&s.caller, &s.callee) == 0;
#ifdef FG_OWN_STACK_ASAN
    __sanitizer_finish_switch_fiber(s.caller_fake_stack, nullptr, nullptr);
#endif
#ifdef FG_OWN_STACK_TSAN
    if (!switched) __tsan_switch_to_fiber(s.caller_fiber, 0);
    __tsan_destroy_fiber(s.callee_fiber);
#endif
  }
  munmap(base, mapped);
  if (!switched) {
    work();
    return;
  }
  if (s.error) std::rethrow_exception(s.error);
}

bool CallerStackHolds(std::size_t bytes) {
  // The frame's own address: under AddressSanitizer a local variable may
  // live on a fake stack elsewhere.
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (getpid() == gettid()) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 4 * bytes;
  }
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  const auto bottom = reinterpret_cast<std::uintptr_t>(low);
  if (!known || here < bottom || here >= bottom + size) return false;
  return here - bottom >= bytes;
}

}  // namespace regex_replace_internal
}  // namespace fg
