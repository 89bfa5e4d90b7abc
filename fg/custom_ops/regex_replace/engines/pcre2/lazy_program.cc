#include "fg/custom_ops/regex_replace/engines/pcre2/lazy_program.h"

#include <new>

namespace fg {
namespace regex_replace_internal {

LazyProgram::~LazyProgram() { pcre2_code_free(compiled_.code); }

const LazyProgram::Compiled& LazyProgram::Build() const {
  std::call_once(once_, [this] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text_.data()), text_.size(),
                      options_, &error, &offset, nullptr);
    if (code == nullptr) throw std::bad_alloc();
    compiled_.code = code;
    // pcre2_jit_compile writes into the code, which no row reads before
    // this returns.
    compiled_.jit = jit_ && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    built_.store(true, std::memory_order_release);
  });
  return compiled_;
}

}  // namespace regex_replace_internal
}  // namespace fg
