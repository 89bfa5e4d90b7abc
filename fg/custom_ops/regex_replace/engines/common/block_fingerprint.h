// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Tests 16 text positions at once for where one of a few literals may
// start, from kWidth of their bytes side by side: each literal (or group of
// literals, at most eight groups) owns a bit, and for each of the kWidth
// bytes two byte shuffles, by the low and by the high nibble, give the
// groups that byte fits; a position is a candidate where some group's bit
// survives all kWidth bytes. The bytes are taken at the offset into the
// literals where they look rarest together (byte_frequency.h): on DNA the
// first bytes of "[cgt]gggtaaa|tttaccc[acg]" stand at three positions in
// four, "ggg" or "tta" at one in thirty.
//
// A nibble shuffle may let through a byte the set lacks (one whose low
// nibble and high nibble each occur in the set, apart), never the other way
// round: every start of a literal is a candidate, and each candidate is
// still checked whole.
//
// Needs SSSE3 (CpuHasSsse3); immutable once built.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_FINGERPRINT_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_FINGERPRINT_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

class BlockFingerprint {
 public:
  static constexpr std::size_t kWidth = 3;
  static constexpr std::size_t kGroups = 8;
  // Above this many literals the grouping is not worked out: the groups
  // would hold too many bytes to rule much out.
  static constexpr std::size_t kMaxLiterals = 64;

  // For the literals' byte sets, each kWidth bytes long or more; nullopt
  // where there are none, or too many.
  static std::optional<BlockFingerprint> For(
      const std::vector<const std::vector<ByteSet>*>& literals);

  // Where in the literals the bytes tested lie, and how many bytes a
  // candidate needs from its position on: Members(at) reads
  // at[offset(), reach() + 15).
  std::size_t offset() const { return offset_; }
  std::size_t reach() const { return offset_ + kWidth; }
  // The guessed share of text positions that are candidates.
  double share() const { return share_; }

  // Bit i set where a literal may start at at[i].
  __attribute__((target("ssse3"), always_inline)) unsigned Members(
      const char* at) const {
    const __m128i low_nibbles = _mm_set1_epi8(0x0f);
    __m128i groups = _mm_set1_epi8(-1);
    // Unrolled, so that the offsets and tables are constants of the code.
#pragma GCC unroll 3
    for (std::size_t j = 0; j < kWidth; ++j) {
      const __m128i block = LoadBlock(at + offset_ + j);
      const __m128i low = _mm_and_si128(block, low_nibbles);
      const __m128i high =
          _mm_and_si128(_mm_srli_epi16(block, 4), low_nibbles);
      groups = _mm_and_si128(
          groups, _mm_and_si128(_mm_shuffle_epi8(by_low_[j], low),
                                _mm_shuffle_epi8(by_high_[j], high)));
    }
    return LaneBits(_mm_cmpeq_epi8(groups, _mm_setzero_si128())) ^ 0xffffu;
  }

 private:
  BlockFingerprint() = default;

  std::size_t offset_ = 0;
  double share_ = 1;
  __m128i by_low_[kWidth];
  __m128i by_high_[kWidth];
};

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_FINGERPRINT_H_
