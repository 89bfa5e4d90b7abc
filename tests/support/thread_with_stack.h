// Test helpers that run a function on a thread with a stack of a chosen
// size, as a host's worker threads may have.
#ifndef TESTS_ENGINE_THREAD_WITH_STACK_H_
#define TESTS_ENGINE_THREAD_WITH_STACK_H_

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

namespace fg {
namespace testing_support {

namespace internal {
struct ThreadJob {
  std::function<void()> function;
  std::exception_ptr error;
};

inline void* RunThreadJob(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->function();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

// Runs `function` on a thread made with `attr` (destroyed here).
inline void RunWithAttributes(pthread_attr_t* attr,
                              std::function<void()> function) {
  ThreadJob job{std::move(function), nullptr};
  pthread_t thread;
  const int rc = pthread_create(&thread, attr, RunThreadJob, &job);
  pthread_attr_destroy(attr);
  if (rc != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}
}  // namespace internal

// Runs `function` on a new thread with a stack of `stack_size` bytes (and
// glibc's guard page) and rethrows what it throws.
inline void RunOnThreadWithStack(std::size_t stack_size,
                                 std::function<void()> function) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  internal::RunWithAttributes(&attr, std::move(function));
}

// Runs `function` on a thread with a big stack whose untouched part is
// painted first, and returns how many bytes of it the function used.
inline std::size_t MeasureStackUse(std::function<void()> function) {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  constexpr std::size_t kPainted = std::size_t{32} << 20;
  constexpr unsigned char kPaint = 0xA5;
  void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
  auto* painted = static_cast<unsigned char*>(memory) + kSize - kPainted;
  std::memset(painted, kPaint, kPainted);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, memory, kSize);
  try {
    internal::RunWithAttributes(&attr, std::move(function));
  } catch (...) {
    munmap(memory, kSize);
    throw;
  }
  std::size_t untouched = 0;
  while (untouched < kPainted && painted[untouched] == kPaint) ++untouched;
  munmap(memory, kSize);
  return kPainted - untouched;
}

}  // namespace testing_support
}  // namespace fg

#endif  // TESTS_ENGINE_THREAD_WITH_STACK_H_
