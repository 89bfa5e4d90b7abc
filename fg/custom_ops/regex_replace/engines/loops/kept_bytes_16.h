// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// KeepBytes8 (engines/common/kept_bytes.h) sixteen bytes at a time: one
// load of the text and one shuffle for both halves, whose orders are the
// table's two rows side by side, the second's moved to the upper half.
// The dropping walks write a window in four such steps rather than eight.
//
// Reads 16 bytes of text and stores 16 at the cursor whatever it keeps:
// the caller leaves room for them. Needs SSSE3 (CpuHasSsse3, simd.h).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_KEPT_BYTES_16_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_KEPT_BYTES_16_H_

#include <cstdint>

#include "fg/custom_ops/regex_replace/engines/common/kept_bytes.h"
#include "fg/custom_ops/regex_replace/engines/common/simd.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

// kKeptByteOrders's orders, each position plus 8: the upper row's, ready
// for the block's upper half without an add at each step.
struct KeptByteOrdersHigh {
  uint8_t order[256][8];
};

constexpr KeptByteOrdersHigh MakeKeptByteOrdersHigh() {
  KeptByteOrdersHigh orders{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned i = 0; i < 8; ++i) {
      orders.order[mask][i] =
          static_cast<uint8_t>(kKeptByteOrders.order[mask][i] + 8);
    }
  }
  return orders;
}

inline constexpr KeptByteOrdersHigh kKeptByteOrdersHigh =
    MakeKeptByteOrdersHigh();

// Writes from[i] for each bit i set in `keep` (< 65536), in order, at `to`;
// returns the cursor past them.
__attribute__((target("ssse3"))) inline char* KeepBytes16(
    char* to, const char* from, unsigned keep) {
  const unsigned low = keep & 0xff;
  const unsigned high = keep >> 8;
  const __m128i bytes = LoadBlock(from);
  // The upper row's positions count from the block's ninth byte; its
  // unused entries (8) then pick bytes past the kept ones, which the
  // cursor skips.
  const __m128i order = _mm_castps_si128(_mm_loadh_pi(
      _mm_castsi128_ps(_mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(kKeptByteOrders.order[low]))),
      reinterpret_cast<const __m64*>(kKeptByteOrdersHigh.order[high])));
  const __m128i packed = _mm_shuffle_epi8(bytes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  to += kKeptByteOrders.count[low];
  _mm_storeh_pi(reinterpret_cast<__m64*>(to), _mm_castsi128_ps(packed));
  return to + kKeptByteOrders.count[high];
}

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_KEPT_BYTES_16_H_
