// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Tests 16 text bytes at once for membership in a ByteSet, with SSE2 alone
// (no byte shuffles): the set is kept as a few runs of consecutive byte
// values, or its complement is when that takes fewer. A run of one value
// costs one compare, a longer run a subtraction and an unsigned compare.
// Sets that need more than kMaxRuns runs either way are not usable here;
// callers test those a byte at a time.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BLOCK_BYTE_SET_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BLOCK_BYTE_SET_H_

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class BlockByteSet {
 public:
  static constexpr size_t kMaxRuns = 12;

  BlockByteSet() = default;
  explicit BlockByteSet(const ByteSet& set) {
    std::vector<Run> runs = RunsOf(set);
    const std::vector<Run> outside = RunsOf(set.Complement());
    if (outside.size() < runs.size()) {
      runs = outside;
      negated_ = true;
    }
    usable_ = runs.size() <= kMaxRuns;
    if (!usable_) return;
#ifdef __SSE2__
    for (const Run& run : runs) {
      if (run.first == run.last) {
        singles_[single_count_++] = _mm_set1_epi8(static_cast<char>(run.first));
      } else {
        range_low_[range_count_] = _mm_set1_epi8(static_cast<char>(run.first));
        range_width_[range_count_++] =
            _mm_set1_epi8(static_cast<char>(run.last - run.first));
      }
    }
#endif
  }

  // Whether Members() serves this set; always false without SSE2.
  bool usable() const {
#ifdef __SSE2__
    return usable_;
#else
    return false;
#endif
  }

#ifdef __SSE2__
  // Bit i set when byte i of `block` is in the set.
  unsigned Members(__m128i block) const {
    __m128i found = _mm_setzero_si128();
    for (size_t i = 0; i < single_count_; ++i) {
      found = _mm_or_si128(found, _mm_cmpeq_epi8(block, singles_[i]));
    }
    for (size_t i = 0; i < range_count_; ++i) {
      // Within [low, low + width] exactly when block - low, wrapping, is at
      // most width: unsigned, so min(d, width) == d.
      const __m128i d = _mm_sub_epi8(block, range_low_[i]);
      found = _mm_or_si128(
          found, _mm_cmpeq_epi8(_mm_min_epu8(d, range_width_[i]), d));
    }
    const unsigned members = static_cast<unsigned>(_mm_movemask_epi8(found));
    return negated_ ? members ^ 0xffffu : members;
  }
#endif

 private:
  struct Run {
    unsigned first;
    unsigned last;
  };

  static std::vector<Run> RunsOf(const ByteSet& set) {
    std::vector<Run> runs;
    for (unsigned b = 0; b < 256; ++b) {
      if (!set.Contains(static_cast<unsigned char>(b))) continue;
      if (!runs.empty() && runs.back().last + 1 == b) {
        runs.back().last = b;
      } else {
        runs.push_back(Run{b, b});
      }
    }
    return runs;
  }

  bool usable_ = false;
  bool negated_ = false;
#ifdef __SSE2__
  size_t single_count_ = 0;
  size_t range_count_ = 0;
  __m128i singles_[kMaxRuns];
  __m128i range_low_[kMaxRuns];
  __m128i range_width_[kMaxRuns];
#endif
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BLOCK_BYTE_SET_H_
