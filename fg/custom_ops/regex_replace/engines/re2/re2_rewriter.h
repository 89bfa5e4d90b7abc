// engines/re2/: RE2, whose automata search in time linear in the text, for
// the long rows of patterns PCRE2 serves.
//
// Rewrites texts as std::regex_replace(text, regex, format) does, for the
// patterns whose PCRE2 translation is established (engines/pcre2) and that
// hold no backreference and no lookahead: RE2 reads that same translation
// (every class an explicit byte set, '$' as \z) as Latin-1 with
// leftmost-first semantics, where it finds the same matches with the same
// groups as the backtracking order std::regex and PCRE2 share. The one
// search of the walk RE2 cannot ask for, the non-empty match right at the
// position of an empty one (common/match_walk.h), is PCRE2's. RE2 sees the
// text before a search's start as context, as match_prev_avail does: ^ does
// not hold there, \b looks back.
//
// What it does not promise: that RE2 reads every translation (counts over
// 1,000 and programs over its memory budget are refused when RE2 first
// compiles it, on the first row it is asked for);
// then TryRewriteInto returns false and the row stays with PCRE2. A retry
// that passes its share of PCRE2's row allowance throws error_complexity,
// for the caller to rewrite the row on the engines behind PCRE2.
//
// Immutable after Create but for RE2's own caches, which RE2 guards: any
// number of threads may rewrite rows at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace re2 {
class RE2;
}

namespace fg {
namespace regex_replace_internal {

// Rows from this many bytes on go to RE2 where it serves the pattern: below
// it PCRE2's JIT code, which needs no second pass for where a match begins,
// rewrites them for less (measured on the long-row benchmark's shapes).
constexpr std::size_t kRe2MinRowLength = 4096;

class Re2Rewriter {
 public:
  // For `parsed`, already translated by `pcre2` (which answers the retries
  // after empty matches and must outlive the result). Returns nullptr, with
  // the reason in *why_not, for patterns with a backreference or a
  // lookahead.
  static std::unique_ptr<const Re2Rewriter> Create(
      const ParsedPattern& parsed, const PcreRewriter& pcre2,
      ReplacementFormat format, std::string* why_not);

  Re2Rewriter(const Re2Rewriter&) = delete;
  Re2Rewriter& operator=(const Re2Rewriter&) = delete;
  ~Re2Rewriter();

  // Writes over *out what std::regex_replace gives for `text` and returns
  // true; returns false, *out untouched, when RE2 does not read the
  // translation. Throws std::regex_error(error_complexity) when a retry
  // after an empty match passes its PCRE2 allowance (*out then holds a
  // partial result), std::bad_alloc when memory runs out.
  bool TryRewriteInto(std::string_view text, std::string* out) const;

  // Whether RE2 reads the translation: compiles it now if no row has yet.
  bool Serves() const;

 private:
  class MatchFinder;

  Re2Rewriter(const PcreRewriter& pcre2, ReplacementFormat format);
  // RE2's program, compiled on the first call; nullptr when RE2 refuses
  // the translation.
  const re2::RE2* Compiled() const;

  const PcreRewriter& pcre2_;
  const ReplacementFormat format_;
  // Groups a match must report: up to the highest the format uses.
  int submatches_ = 1;
  mutable std::once_flag compiled_once_;
  mutable std::unique_ptr<const re2::RE2> re2_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_
