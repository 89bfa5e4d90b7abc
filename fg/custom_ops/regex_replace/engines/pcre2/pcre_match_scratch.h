// engines/pcre2/: the PCRE2 engine, for the patterns whose translation to
// PCRE2 is proven equivalent.
//
// The per-thread working memory of PCRE2 matching: one match-data block and
// one JIT stack, and a match context that points at that stack and carries
// the limits every match runs under. A compiled pattern is shared by all
// threads; this scratch never is.
//
// It lives in a thread_local object whose destructor frees it at thread
// exit. glibc keeps a dlopen'ed library mapped while one of its thread_local
// destructors is still pending, so a dlclose before those threads end
// neither leaks the blocks nor runs freed code.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_MATCH_SCRATCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_MATCH_SCRATCH_H_

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"

namespace fg {
namespace regex_replace_internal {

class PcreMatchScratch {
 public:
  // The calling thread's scratch, its match data holding at least `pairs`
  // offset pairs. Throws std::bad_alloc when PCRE2 cannot allocate. Every
  // row asks; the block grows once per thread and pattern size.
  static PcreMatchScratch& ForThisThread(std::uint32_t pairs) {
    PcreMatchScratch* const scratch = ThisThread();
    if (scratch->context_ == nullptr || scratch->pairs_ < pairs) {
      scratch->Reserve(pairs);
    }
    return *scratch;
  }

  PcreMatchScratch(const PcreMatchScratch&) = delete;
  PcreMatchScratch& operator=(const PcreMatchScratch&) = delete;
  ~PcreMatchScratch();

  pcre2_match_data* match_data() const { return match_data_; }
  pcre2_match_context* context() const { return context_; }
  // Sets the match limit of the matches that follow (kPcre2MatchLimit until
  // set otherwise).
  void SetMatchLimit(std::uint32_t limit) {
    if (limit != match_limit_) {
      pcre2_set_match_limit(context_, limit);
      match_limit_ = limit;
    }
  }
  // False when no JIT stack could be set up: JIT code must not run then,
  // as it would fall back to 32 KiB of the machine stack.
  bool has_jit_stack() const { return jit_stack_ != nullptr; }

 private:
  PcreMatchScratch() = default;
  // The calling thread's block, looked up once per call: in a loaded
  // library each mention of a thread_local costs a lookup, which the
  // compiler would rather repeat than keep in a register.
  __attribute__((noinline)) static PcreMatchScratch* ThisThread();
  void Reserve(std::uint32_t pairs);

  pcre2_match_data* match_data_ = nullptr;
  std::uint32_t pairs_ = 0;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
  std::uint32_t match_limit_ = kPcre2MatchLimit;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_MATCH_SCRATCH_H_
