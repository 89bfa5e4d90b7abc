// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Tests 16 text bytes at once for membership in two ByteSets with one pair
// of SSSE3 byte shuffles, where BlockByteSet's nibble test would take a
// pair for each: the word walk asks of every byte both whether it is a word
// character and whether a literal may start with it. A byte's high nibble
// and its low one each pick a byte of bits from a table; the two bytes'
// common bits are the groups it belongs to, some of the first set's, the
// others of the second's. That serves the pair when the two sets (or their
// complements), grouped by high nibble, show at most eight different sets
// of low nibbles between them (ASCII word characters take four; the first
// letters of a stop-word list, in either case, two). Callers check
// usable(), and that the CPU has SSSE3 (CpuHasSsse3); otherwise each set
// is tested on its own (BlockByteSet).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_PAIR_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_PAIR_H_

#include <cstddef>
#include <cstdint>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

class BlockByteSetPair {
 public:
  BlockByteSetPair() = default;
  BlockByteSetPair(const ByteSet& first, const ByteSet& second) {
    // Each set as it is, or else its complement, where that has fewer
    // groups ([^a-z]-like sets); the tests flip the answers back.
    for (unsigned negated = 0; negated < 4 && !usable_; ++negated) {
      usable_ = Build(negated & 1 ? first.Complement() : first,
                      negated & 2 ? second.Complement() : second);
      first_flip_ = negated & 1 ? 0 : 0xffffu;
      second_flip_ = negated & 2 ? 0 : 0xffffu;
    }
  }

  bool usable() const { return usable_; }

  // Bit i of *first set when byte i of `block` is in the first set, and of
  // *second when it is in the second. Needs usable() and SSSE3.
  __attribute__((target("ssse3"))) void Members(
      __m128i block, unsigned* first, unsigned* second) const {
    const __m128i low_nibbles = _mm_set1_epi8(0x0f);
    const __m128i low = _mm_and_si128(block, low_nibbles);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), low_nibbles);
    const __m128i groups = _mm_and_si128(_mm_shuffle_epi8(by_low_, low),
                                         _mm_shuffle_epi8(by_high_, high));
    const __m128i none = _mm_setzero_si128();
    *first = LaneBits(_mm_cmpeq_epi8(_mm_and_si128(groups, first_groups_),
                                     none)) ^
             first_flip_;
    *second = LaneBits(_mm_cmpeq_epi8(_mm_and_si128(groups, second_groups_),
                                      none)) ^
              second_flip_;
  }

 private:
  // The groups of `set` as bits from *count on; false if more than eight
  // in all.
  static bool AddGroups(const ByteSet& set, uint8_t by_low[16],
                        uint8_t by_high[16], unsigned* count) {
    uint16_t low_sets[16] = {};
    for (unsigned b = 0; b < 256; ++b) {
      if (set.Contains(static_cast<unsigned char>(b))) {
        low_sets[b >> 4] =
            static_cast<uint16_t>(low_sets[b >> 4] | (1u << (b & 15)));
      }
    }
    const unsigned first_bit = *count;
    uint16_t distinct[8];
    for (unsigned high = 0; high < 16; ++high) {
      if (low_sets[high] == 0) continue;
      unsigned bit = first_bit;
      while (bit < *count && distinct[bit] != low_sets[high]) ++bit;
      if (bit == *count) {
        if (*count == 8) return false;
        distinct[(*count)++] = low_sets[high];
      }
      by_high[high] = static_cast<uint8_t>(by_high[high] | (1u << bit));
    }
    for (unsigned bit = first_bit; bit < *count; ++bit) {
      for (unsigned low = 0; low < 16; ++low) {
        if ((distinct[bit] >> low) & 1) {
          by_low[low] = static_cast<uint8_t>(by_low[low] | (1u << bit));
        }
      }
    }
    return true;
  }

  bool Build(const ByteSet& first, const ByteSet& second) {
    alignas(16) uint8_t by_low[16] = {};
    alignas(16) uint8_t by_high[16] = {};
    unsigned count = 0;
    if (!AddGroups(first, by_low, by_high, &count)) return false;
    const unsigned first_count = count;
    if (!AddGroups(second, by_low, by_high, &count)) return false;
    by_low_ = _mm_load_si128(reinterpret_cast<const __m128i*>(by_low));
    by_high_ = _mm_load_si128(reinterpret_cast<const __m128i*>(by_high));
    const unsigned first_mask = (1u << first_count) - 1;
    first_groups_ = _mm_set1_epi8(static_cast<char>(first_mask));
    second_groups_ = _mm_set1_epi8(
        static_cast<char>(((1u << count) - 1) & ~first_mask));
    return true;
  }

  bool usable_ = false;
  unsigned first_flip_ = 0;
  unsigned second_flip_ = 0;
  __m128i by_low_;
  __m128i by_high_;
  __m128i first_groups_;
  __m128i second_groups_;
};

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BLOCK_BYTE_SET_PAIR_H_
