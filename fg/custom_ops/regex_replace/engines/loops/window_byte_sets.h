// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Tests 32 text bytes at once for membership in two ByteSets with AVX2,
// whatever the sets: each set is a bitmap of 16 rows (a byte's low nibble)
// of 16 bits (its high nibble). Two shuffles fetch the halves of each
// byte's row, a blend keeps the half its high nibble's top bit names, and
// one more shuffle, shared by both sets, the bit within it. The word walk
// over dropped word lists classifies a 64-byte window in two such steps,
// where BlockByteSetPair's SSSE3 test takes four (and serves fewer sets).
//
// Members needs AVX2: the calling function compiled for it, and the CPU
// running it (the caller asks __builtin_cpu_supports). Immutable once
// built; may be read by many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WINDOW_BYTE_SETS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WINDOW_BYTE_SETS_H_

#include <cstdint>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

#ifdef FG_REGEX_REPLACE_SSE2
#include <immintrin.h>
#endif

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

class WindowByteSets {
 public:
  WindowByteSets() = default;
  WindowByteSets(const ByteSet& first, const ByteSet& second) {
    Build(first, rows_[0]);
    Build(second, rows_[1]);
    ascii_ = true;
    for (const Rows& rows : rows_) {
      for (uint8_t bits : rows.half[1]) {
        if (bits != 0) ascii_ = false;
      }
    }
  }

  // Bit i of *first set when at[i] is in the first set, and of *second
  // when it is in the second; reads the 32 bytes at `at`.
  __attribute__((target("avx2"), always_inline)) inline void Members(
      const char* at, uint32_t* first, uint32_t* second) const {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i high =
        _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i bit = _mm256_shuffle_epi8(
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32,
                         64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                         16, 32, 64, -128),
        high);
    if (ascii_) {
      *first = AsciiMembersOf(rows_[0], bytes, bit);
      *second = AsciiMembersOf(rows_[1], bytes, bit);
      return;
    }
    const __m256i low = _mm256_and_si256(bytes, nibble);
    *first = MembersOf(rows_[0], bytes, low, bit);
    *second = MembersOf(rows_[1], bytes, low, bit);
  }

 private:
  // Per set, [0]: for each low nibble, the bits of high nibbles 0 to 7;
  // [1]: of 8 to 15. Each 16-byte table twice, once per 128-bit lane,
  // which the shuffles index apart.
  struct Rows {
    alignas(32) uint8_t half[2][32];
  };

  static void Build(const ByteSet& set, Rows& rows) {
    for (unsigned b = 0; b < 256; ++b) {
      if (!set.Contains(static_cast<unsigned char>(b))) continue;
      const unsigned high = b >> 4;
      const unsigned low = b & 15;
      const uint8_t bit = static_cast<uint8_t>(1u << (high & 7));
      rows.half[high >> 3][low] |= bit;
      rows.half[high >> 3][low + 16] |= bit;
    }
  }

  // The blend takes the second half where the byte's top bit is set: a
  // high nibble of 8 or more.
  __attribute__((target("avx2"), always_inline)) static inline uint32_t
  MembersOf(const Rows& rows, __m256i bytes, __m256i low, __m256i bit) {
    const __m256i first_half = _mm256_shuffle_epi8(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.half[0])),
        low);
    const __m256i second_half = _mm256_shuffle_epi8(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.half[1])),
        low);
    const __m256i row = _mm256_blendv_epi8(first_half, second_half, bytes);
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit)));
  }

  // Where neither set has a byte of 0x80 or above (word characters and
  // the C locale's or a UTF-8 locale's): a byte's row is the first half's
  // alone, the shuffle taking the byte itself as its index, which gives 0
  // for those bytes, no member, without the second half or the blend.
  __attribute__((target("avx2"), always_inline)) static inline uint32_t
  AsciiMembersOf(const Rows& rows, __m256i bytes, __m256i bit) {
    const __m256i row = _mm256_shuffle_epi8(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.half[0])),
        bytes);
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit)));
  }

  Rows rows_[2] = {};
  bool ascii_ = false;
};

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WINDOW_BYTE_SETS_H_
