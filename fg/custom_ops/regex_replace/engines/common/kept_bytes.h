// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Writes the bytes of a text that a bit mask keeps, packed and in order,
// eight at a time with one byte shuffle: the mask's eight bits pick, from a
// table of the 256 orders, where each kept byte goes. A walk that drops
// whole matches (an empty replacement) writes a window this way in a fixed
// number of steps, however many gaps and matches it holds, where copying
// each gap costs a branch that prose makes unpredictable.
//
// KeepBytes8 reads 8 bytes of text and stores 8 bytes at the cursor
// whatever it keeps: the caller leaves room for them. It needs SSSE3
// (CpuHasSsse3, simd.h).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_KEPT_BYTES_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_KEPT_BYTES_H_

#include <cstdint>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

// For each mask m of eight bits: the positions of its set bits, lowest
// first (the rest of the row zero, whose bytes the cursor then skips), and
// how many there are.
struct KeptByteOrders {
  uint8_t order[256][8];
  uint8_t count[256];
};

constexpr KeptByteOrders MakeKeptByteOrders() {
  KeptByteOrders orders{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) orders.order[mask][kept++] = static_cast<uint8_t>(bit);
    }
    orders.count[mask] = static_cast<uint8_t>(kept);
  }
  return orders;
}

inline constexpr KeptByteOrders kKeptByteOrders = MakeKeptByteOrders();

// Writes from[i] for each bit i set in `keep` (< 256), in order, at `to`;
// returns the cursor past them.
__attribute__((target("ssse3"))) inline char* KeepBytes8(char* to,
                                                         const char* from,
                                                         unsigned keep) {
  const __m128i bytes =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
  const __m128i order = _mm_loadl_epi64(
      reinterpret_cast<const __m128i*>(kKeptByteOrders.order[keep]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                   _mm_shuffle_epi8(bytes, order));
  return to + kKeptByteOrders.count[keep];
}

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_KEPT_BYTES_H_
