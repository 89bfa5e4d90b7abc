// Helpers shared by the libFuzzer targets.
//
// FUZZ_CHECK turns a broken property into a crash that libFuzzer records
// with its input; sanitizers report memory errors on their own. Targets
// catch only the exception types the library documents for the situation,
// so any other type escapes, reaches std::terminate and fails the run too.
#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#define FUZZ_CHECK(condition)                                         \
  do {                                                                \
    if (!(condition)) {                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,     \
                   __LINE__, #condition);                             \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

namespace fuzz {

// The library logs refused inputs and bad configurations at ERROR. The
// messages are still built (that code runs) but not written: millions of
// lines on stderr would only slow the fuzzer down.
inline void QuietLogging() { FLAGS_minloglevel = google::GLOG_FATAL; }

// A row may fail with these two regex errors alone: a match that needed too
// many backtracking steps, or more stack or backtracking memory than the
// calling thread may use. Any other regex error on a row is a fault.
inline bool IsEngineLimit(const std::regex_error& e) {
  return e.code() == std::regex_constants::error_complexity ||
         e.code() == std::regex_constants::error_stack;
}

// Same bits, so that NaN equals NaN and -0 differs from +0.
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace fuzz

#endif  // FUZZ_FUZZ_CHECK_H_
