// engines/pcre2/: the PCRE2 engine, for the patterns whose translation to
// PCRE2 is proven equivalent.
//
// Whether a text holds '\n' or '\r', the only bytes ECMAScript's '.' does
// not match: a text without either is matched by the translation that
// writes such sets as any byte (Pcre2Pattern::line_free_text). Sixteen
// bytes at a time where SSE2 is there, with a scalar twin that gives the
// same answers.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LINE_TERMINATORS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LINE_TERMINATORS_H_

#include <cstddef>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/simd.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2
// Lane by lane, 0xFF where the byte at `at` is '\n' or '\r'.
inline __m128i LineTerminatorLanes(const char* at) {
  const __m128i block = LoadBlock(at);
  return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
}
#endif

inline bool HoldsLineTerminator(std::string_view text) {
  std::size_t i = 0;
#ifdef FG_REGEX_REPLACE_SSE2
  if (text.size() >= 16) {
    // The lanes of four blocks are gathered before one branch; the last
    // block ends at the text's end, over bytes already read if it must.
    const char* const data = text.data();
    const std::size_t last = text.size() - 16;
    for (; i + 64 <= text.size(); i += 64) {
      const __m128i lanes = _mm_or_si128(
          _mm_or_si128(LineTerminatorLanes(data + i),
                       LineTerminatorLanes(data + i + 16)),
          _mm_or_si128(LineTerminatorLanes(data + i + 32),
                       LineTerminatorLanes(data + i + 48)));
      if (LaneBits(lanes) != 0) return true;
    }
    __m128i lanes = LineTerminatorLanes(data + last);
    for (; i < last; i += 16) {
      lanes = _mm_or_si128(lanes, LineTerminatorLanes(data + i));
    }
    return LaneBits(lanes) != 0;
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') return true;
  }
  return false;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_LINE_TERMINATORS_H_
