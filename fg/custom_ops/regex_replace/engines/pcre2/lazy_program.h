// engines/pcre2/: the PCRE2 engine, for the patterns whose translation to
// PCRE2 is proven equivalent.
//
// A PCRE2 program that the first row needing it compiles, JIT code and
// all, once for all threads: many patterns never need some of their
// programs (the anchored retry, the translation for texts without line
// terminators), and each costs about as much to build as the search
// program. The text and options are those a program already compiled from
// (the same text) or that differ from it only in byte sets, so only memory
// can fail the compile: a throw (std::bad_alloc) leaves the next row to try
// again. Get may run on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LAZY_PROGRAM_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LAZY_PROGRAM_H_

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace fg {
namespace regex_replace_internal {

class LazyProgram {
 public:
  struct Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;  // whether `code` has JIT code
  };

  // `text` must outlive this object. `jit`: whether to give the program
  // JIT code (not where the JIT has already failed for the pattern).
  LazyProgram(const std::string& text, std::uint32_t options, bool jit)
      : text_(text), options_(options), jit_(jit) {}
  LazyProgram(const LazyProgram&) = delete;
  LazyProgram& operator=(const LazyProgram&) = delete;
  ~LazyProgram();

  const Compiled& Get() const {
    if (built_.load(std::memory_order_acquire)) return compiled_;
    return Build();
  }

 private:
  const Compiled& Build() const;

  const std::string& text_;
  const std::uint32_t options_;
  const bool jit_;
  mutable std::once_flag once_;
  mutable std::atomic<bool> built_{false};  // rows then skip call_once
  mutable Compiled compiled_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LAZY_PROGRAM_H_
