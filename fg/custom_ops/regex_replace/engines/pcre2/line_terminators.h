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
// Whether the sixteen bytes at `at` hold '\n' or '\r'.
inline bool BlockHoldsLineTerminator(const char* at) {
  const __m128i block = LoadBlock(at);
  return LaneBits(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                               _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')))) !=
         0;
}
#endif

inline bool HoldsLineTerminator(std::string_view text) {
  std::size_t i = 0;
#ifdef FG_REGEX_REPLACE_SSE2
  for (; i + 16 <= text.size(); i += 16) {
    if (BlockHoldsLineTerminator(text.data() + i)) return true;
  }
  if (i != text.size() && text.size() >= 16) {
    // The last block again, ending at the text's end: no byte by byte tail.
    return BlockHoldsLineTerminator(text.data() + text.size() - 16);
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
