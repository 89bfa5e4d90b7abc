#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_match_scratch.h"

#include <new>

namespace fg {
namespace regex_replace_internal {

PcreMatchScratch* PcreMatchScratch::ThisThread() {
  static thread_local PcreMatchScratch scratch;
  return &scratch;
}

void PcreMatchScratch::Reserve(std::uint32_t pairs) {
  if (context_ == nullptr) {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) throw std::bad_alloc();
    pcre2_set_match_limit(context_, kPcre2MatchLimit);
    pcre2_set_heap_limit(context_, kPcre2HeapLimitKiB);
    // Without a stack of its own the JIT would take 32 KiB of the calling
    // thread's machine stack, which a small-stack thread may not have.
    jit_stack_ = pcre2_jit_stack_create(kPcre2JitStackStart, kPcre2JitStackMax, nullptr);
    if (jit_stack_ != nullptr) {
      pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    }
  }
  if (pairs_ < pairs) {
    pcre2_match_data* bigger = pcre2_match_data_create(pairs, nullptr);
    if (bigger == nullptr) throw std::bad_alloc();
    pcre2_match_data_free(match_data_);
    match_data_ = bigger;
    pairs_ = pairs;
  }
}

PcreMatchScratch::~PcreMatchScratch() {
  pcre2_match_data_free(match_data_);
  pcre2_match_context_free(context_);
  pcre2_jit_stack_free(jit_stack_);
}

}  // namespace regex_replace_internal
}  // namespace fg
