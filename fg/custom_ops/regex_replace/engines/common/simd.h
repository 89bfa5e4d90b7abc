// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// The one home of the engines' vector instructions: whether the build may
// use them (FG_REGEX_REPLACE_SSE2: x86-64, where SSE2 is always present),
// whether the CPU also runs SSSE3 (asked once per process), and the lane
// tests every block test is built from. Every path that uses them has a
// scalar twin for builds without them, and gives the same answers.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SIMD_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SIMD_H_

#if defined(__SSE2__) && defined(__x86_64__)
#define FG_REGEX_REPLACE_SSE2 1
#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2

// Whether the CPU runs SSSE3 instructions. The CPU does not change under a
// running process: asked once, on the first call.
inline bool CpuHasSsse3() {
  static const bool has = [] {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_SSSE3) != 0;
  }();
  return has;
}

// Sixteen bytes from `at`, which need no alignment.
inline __m128i LoadBlock(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// Lane by lane, 0xFF where the byte lies in [low, low + span]: the byte
// minus low, wrapping, is at most span (unsigned, so min(d, span) == d).
inline __m128i InRange(__m128i bytes, __m128i low, __m128i span) {
  const __m128i d = _mm_sub_epi8(bytes, low);
  return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
}

// Lane by lane, 0xFF where (byte & mask) == value.
inline __m128i MaskedEquals(__m128i bytes, __m128i mask, __m128i value) {
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, mask), value);
}

// Bit i set where lane i is 0xFF.
inline unsigned LaneBits(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SIMD_H_
