// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Tests 16 text bytes at once for membership in a ByteSet, in either of two
// ways:
//   * with SSE2 alone, for sets that are a few runs of consecutive byte
//     values (or whose complement is): a run of one value costs a compare,
//     a longer run a subtraction and an unsigned compare;
//   * with SSSE3's byte shuffle, for sets whose bytes, grouped by high
//     nibble, show at most eight different sets of low nibbles (ASCII and
//     Latin-1 word characters, any set of up to eight letters): two table
//     lookups per byte, whatever the set.
// Callers check which way serves a set, and SSSE3 only where the CPU has it
// (CpuHasSsse3, simd.h); sets neither way serves are tested a byte at a
// time, and so is every set where FG_REGEX_REPLACE_SSE2 is not defined and
// neither is this class.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

class BlockByteSet {
 public:
  static constexpr size_t kMaxRuns = 12;

  BlockByteSet() = default;
  explicit BlockByteSet(const ByteSet& set) {
    ranges_usable_ = BuildRuns(set) || BuildRuns(set.Complement(), true);
    nibbles_usable_ = BuildNibbles(set) || BuildNibbles(set.Complement(), true);
  }

  bool ranges_usable() const { return ranges_usable_; }
  bool nibbles_usable() const { return nibbles_usable_; }

  // Bit i set when byte i of `block` is in the set; needs ranges_usable().
  unsigned MembersByRanges(__m128i block) const {
    __m128i found = _mm_setzero_si128();
    for (size_t i = 0; i < single_count_; ++i) {
      found = _mm_or_si128(found, _mm_cmpeq_epi8(block, singles_[i]));
    }
    for (size_t i = 0; i < range_count_; ++i) {
      found = _mm_or_si128(found,
                           InRange(block, range_low_[i], range_width_[i]));
    }
    const unsigned members = LaneBits(found);
    return ranges_negated_ ? members ^ 0xffffu : members;
  }

  // The same with byte shuffles; needs nibbles_usable() and SSSE3.
  __attribute__((target("ssse3"))) unsigned MembersByNibbles(
      __m128i block) const {
    const unsigned outside =
        LaneBits(_mm_cmpeq_epi8(NibbleGroups(block), _mm_setzero_si128()));
    return nibbles_negated_ ? outside : outside ^ 0xffffu;
  }
  // Lanes of `block` whose byte is outside the set 0xFF, the others 0: for
  // loops that combine blocks before taking their bits. The same needs.
  __attribute__((target("ssse3"))) __m128i OutsideByNibbles(
      __m128i block) const {
    return _mm_xor_si128(
        _mm_cmpeq_epi8(NibbleGroups(block), _mm_setzero_si128()),
        nibbles_flip_);
  }

 private:
  // Per lane, the groups both the byte's nibbles are in (0: outside the
  // set BuildNibbles was given).
  __attribute__((target("ssse3"), always_inline)) __m128i NibbleGroups(
      __m128i block) const {
    const __m128i low_nibbles = _mm_set1_epi8(0x0f);
    const __m128i low = _mm_and_si128(block, low_nibbles);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), low_nibbles);
    return _mm_and_si128(_mm_shuffle_epi8(by_low_, low),
                         _mm_shuffle_epi8(by_high_, high));
  }

  struct Run {
    unsigned first;
    unsigned last;
  };

  bool BuildRuns(const ByteSet& set, bool negated = false) {
    std::vector<Run> runs;
    for (unsigned b = 0; b < 256; ++b) {
      if (!set.Contains(static_cast<unsigned char>(b))) continue;
      if (!runs.empty() && runs.back().last + 1 == b) {
        runs.back().last = b;
      } else {
        runs.push_back(Run{b, b});
      }
    }
    if (runs.size() > kMaxRuns) return false;
    for (const Run& run : runs) {
      if (run.first == run.last) {
        singles_[single_count_++] = _mm_set1_epi8(static_cast<char>(run.first));
      } else {
        range_low_[range_count_] = _mm_set1_epi8(static_cast<char>(run.first));
        range_width_[range_count_++] =
            _mm_set1_epi8(static_cast<char>(run.last - run.first));
      }
    }
    ranges_negated_ = negated;
    return true;
  }

  // Each distinct set of low nibbles that some high nibble has gets a bit;
  // a byte is a member when its high nibble's bit is among its low
  // nibble's.
  bool BuildNibbles(const ByteSet& set, bool negated = false) {
    uint16_t low_sets[16] = {};
    for (unsigned b = 0; b < 256; ++b) {
      if (set.Contains(static_cast<unsigned char>(b))) {
        low_sets[b >> 4] =
            static_cast<uint16_t>(low_sets[b >> 4] | (1u << (b & 15)));
      }
    }
    uint16_t distinct[8];
    size_t count = 0;
    alignas(16) uint8_t by_low[16] = {};
    alignas(16) uint8_t by_high[16] = {};
    for (unsigned high = 0; high < 16; ++high) {
      if (low_sets[high] == 0) continue;
      size_t bit = 0;
      while (bit < count && distinct[bit] != low_sets[high]) ++bit;
      if (bit == count) {
        if (count == 8) return false;
        distinct[count++] = low_sets[high];
      }
      by_high[high] = static_cast<uint8_t>(1u << bit);
    }
    for (size_t bit = 0; bit < count; ++bit) {
      for (unsigned low = 0; low < 16; ++low) {
        if ((distinct[bit] >> low) & 1) by_low[low] |= uint8_t(1u << bit);
      }
    }
    by_low_ = _mm_load_si128(reinterpret_cast<const __m128i*>(by_low));
    by_high_ = _mm_load_si128(reinterpret_cast<const __m128i*>(by_high));
    nibbles_negated_ = negated;
    nibbles_flip_ = negated ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    return true;
  }

  bool ranges_usable_ = false;
  bool ranges_negated_ = false;
  size_t single_count_ = 0;
  size_t range_count_ = 0;
  __m128i singles_[kMaxRuns];
  __m128i range_low_[kMaxRuns];
  __m128i range_width_[kMaxRuns];

  bool nibbles_usable_ = false;
  bool nibbles_negated_ = false;
  __m128i nibbles_flip_;  // all ones where negated
  __m128i by_low_;
  __m128i by_high_;
};

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_H_
