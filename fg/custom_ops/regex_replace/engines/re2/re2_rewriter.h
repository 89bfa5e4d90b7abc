// engines/re2/: RE2, whose automata search in time linear in the text, for
// the long rows of patterns PCRE2 serves.
//
// Rewrites texts as std::regex_replace(text, regex, format) does, for the
// patterns whose PCRE2 translation is established (engines/pcre2) and that
// hold no backreference and no lookahead: RE2 reads that same translation
// (every class an explicit byte set, '$' as \z) as Latin-1 with
// leftmost-first semantics, where it finds the same matches with the same
// groups as the backtracking order std::regex and PCRE2 share (std::regex,
// too, keeps a group's capture from an earlier iteration of a repeat). RE2
// sees the text before a search's start as context, as match_prev_avail
// does: ^ does not hold there, \b looks back.
//
// A row's walk (common/match_walk.h) starts on PCRE2, whose JIT code finds
// matches several times faster where they lie close, with a small match
// limit at each start; the first search that needs more goes to RE2, which
// walks the rest of the row in time linear in it. So does the rest of a
// row after a search that tried kRe2SparseSpan positions one by one
// without a match (PcreRewriter::TriesEveryPosition). The one search RE2
// cannot ask for, the non-empty match right at the position of an empty
// one, stays PCRE2's. Where PCRE2 could take time exponential in a row
// (pattern/ambiguous_repeats.h), RE2's automaton also tells a short row
// without a match before PCRE2 tries it (HoldsNoMatch).
//
// What it does not promise: that RE2 reads every translation (counts over
// 1,000 and programs over its memory budget are refused when RE2 first
// compiles it, on the first row whose walk moves to it); then that row is
// given up and later ones are declined at once, for the engines behind
// PCRE2. A retry after an empty match that passes its share of PCRE2's row
// allowance gives the row up too, for the caller to rewrite there.
//
// Immutable after Create but for RE2's own caches, which RE2 guards: any
// number of threads may rewrite rows at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

namespace re2 {
class RE2;
}

namespace fg {
namespace regex_replace_internal {

// Rows from this many bytes on are walked here where RE2 serves the
// pattern; shorter rows stay on PCRE2 and the matcher behind it as they
// were, where a search that backtracks at every start costs little.
constexpr std::size_t kRe2MinRowLength = 1024;
// PCRE2's match limit at each start of such a row while it walks it: a
// search needing more work hands the row to RE2.
constexpr std::uint32_t kPcre2StartLimitOnLongRows = 16;
// PCRE2's match limit at each start of a shorter row where RE2 stands
// behind it: about what one greedy repeat giving back its bytes one by one
// takes over such a row, far below the exponential walks of nested repeats
// ((a+)*[b-z] on 40 a's took PCRE2 its whole row allowance, milliseconds,
// before the row moved on), which RE2 ends in microseconds.
constexpr std::uint32_t kPcre2StartLimitOnShortRows = 1024;
// Where PCRE2 tries a long row's positions one by one, a search that
// went this far without a match hands the rest of the row to RE2: PCRE2
// spends some nanoseconds at each position, RE2's automaton a fraction of
// that, and about a microsecond more for each match it finds.
constexpr std::size_t kRe2SparseSpan = 256;
// Each of those positions may be tried to the row's end (a leading [^)]*
// gives back every byte it took), so on rows longer than this the span
// shrinks with the row, to kRe2LeastSparseSpan: the positions tried before
// RE2 takes over read at most kRe2SparseSpan times this many bytes on rows
// up to 1 MiB, and 16 times the row beyond. Not to one: rows of matches a
// few bytes apart stay with PCRE2, which finds each for a fraction of
// what RE2 spends on a match's groups.
constexpr std::size_t kRe2FullSpanMaxRow = std::size_t{64} << 10;
constexpr std::size_t kRe2LeastSparseSpan = 16;

// Where every match is at least this long, a long row is RE2's from its
// first search: PCRE2 may read that far at each start before it fails
// (`[ab]{1001}c` on a row of a's reads a thousand bytes a position, and
// no limit of PCRE2's counts them), where RE2's automaton reads each byte
// once. Only while RE2's program is this small (in its instructions): a
// state of its automaton is a set of them, and where states outgrow its
// memory RE2 falls back to a simulation that pays for each instruction at
// each byte (`[ab]{1500,2600}c`: 20 times PCRE2's time).
constexpr std::size_t kRe2FirstSearchMatchLength = 256;
constexpr int kRe2FirstSearchMaxProgramSize = 2048;

// The positions PCRE2 tries one by one on a row of `text_size` bytes
// before the row is handed to RE2.
constexpr std::size_t Re2SparseSpan(std::size_t text_size) {
  return text_size <= kRe2FullSpanMaxRow
             ? kRe2SparseSpan
             : std::max(kRe2LeastSparseSpan,
                        kRe2SparseSpan * kRe2FullSpanMaxRow / text_size);
}

class Re2Rewriter {
 public:
  // For the facts' pattern, already translated by `pcre2` (which starts
  // each row and answers the retries after empty matches, and must outlive
  // the result),
  // with `pcre2_start_limit` as PCRE2's match limit at each start before
  // RE2 takes over (0: RE2 from the first search). Returns nullptr, with
  // the reason in *why_not, for patterns with a backreference or a
  // lookahead. Where `pcre2` searches for the consuming branch X of a
  // pattern `X|` or `(?:X)*` (PcreRewriter::empty_fallback), the facts are
  // X's, and RE2 searches for X too.
  static std::unique_ptr<const Re2Rewriter> Create(
      const PatternFacts& facts, const SharedFormat& format,
      const PcreRewriter& pcre2, std::uint32_t pcre2_start_limit,
      std::string* why_not);

  Re2Rewriter(const Re2Rewriter&) = delete;
  Re2Rewriter& operator=(const Re2Rewriter&) = delete;
  ~Re2Rewriter();

  // Writes over *out what std::regex_replace gives for `text` and returns
  // true; returns false where the row is given up: RE2 is known not to
  // read the translation (*out untouched), or a retry after an empty match
  // passes its PCRE2 allowance, or the row's walk moves to RE2 and RE2
  // turns out not to read it (*out then holds part of a result). Throws
  // std::bad_alloc when memory runs out.
  bool TryRewriteInto(std::string_view text, std::string* out) const;
  // The same with `pcre2_start_limit` in place of the one given to Create.
  bool TryRewriteInto(std::string_view text, std::string* out,
                      std::uint32_t pcre2_start_limit) const;

  // Whether RE2 reads the translation: compiles it now if no row has yet.
  bool Serves() const;

  // Whether `text` certainly holds no match (so that it is its own
  // result), asked of RE2's automaton over the whole text where the
  // pattern repeats a body that splits a text more than one way and RE2
  // reads it; false elsewhere. The automaton stops at the first match, and
  // goes over a text without one once, where PCRE2 may try every split.
  bool HoldsNoMatch(std::string_view text) const {
    return asks_for_no_match_ && AutomatonFindsNoMatch(text);
  }

 private:
  class MatchFinder;

  Re2Rewriter(const PcreRewriter& pcre2, SharedFormat format,
              std::uint32_t pcre2_start_limit);
  bool AutomatonFindsNoMatch(std::string_view text) const;
  void KeepStartFilterParts(const PatternFacts& facts);
  void BuildStartFilters() const;  // in Compiled()'s call_once
  // RE2's program, compiled on the first call; nullptr when RE2 refuses
  // the translation.
  const re2::RE2* Compiled() const;

  const PcreRewriter& pcre2_;
  const SharedFormat format_;
  const std::uint32_t pcre2_start_limit_;
  // Groups a match must report: up to the highest the format uses.
  int submatches_ = 1;
  // Whether every match is kRe2FirstSearchMatchLength bytes or longer,
  // and whether long rows are then RE2's from their first search (set
  // with RE2's program).
  bool long_matches_ = false;
  mutable bool first_search_on_re2_ = false;
  // Whether HoldsNoMatch asks RE2 (pattern/ambiguous_repeats.h).
  bool asks_for_no_match_ = false;
  // What RE2's searches look for before they ask RE2: the literal every
  // match contains (the rest of a row without it holds no match, which
  // its search tells at the pace of vector loads where RE2's automaton
  // reads a byte at a time; where it names the starts, RE2 begins at the
  // first), and the bytes after which a match can begin where every match
  // begins with a repeat of the others and they are rare
  // (pattern/leading_repeat.h): RE2 is then asked anchored at the search's
  // start and after each. Built with RE2's program, from what Create kept
  // (nothing where there is neither, and PCRE2's own search for the
  // literal where it built one), so that configurations whose rows never
  // reach RE2 do not pay for them.
  struct StartFilterParts {
    std::optional<RequiredLiteral> literal;
    std::optional<ByteSet> repeat_bounds;
  };
  struct StartFilters {
    std::optional<LiteralStarts> literal;
    std::optional<LiteralSearch> repeat_bounds;
  };
  const LiteralStarts* pcre2_literal_ = nullptr;
  mutable std::unique_ptr<StartFilterParts> filter_parts_;  // call_once
  mutable std::unique_ptr<const StartFilters> filters_;     // call_once
  // The filters' literal, PCRE2's or RE2's own; nullptr for none. Read
  // only once Compiled() has answered.
  const LiteralStarts* FilterLiteral() const {
    if (pcre2_literal_ != nullptr) return pcre2_literal_;
    return filters_ && filters_->literal ? &*filters_->literal : nullptr;
  }
  mutable std::once_flag compiled_once_;
  mutable std::unique_ptr<const re2::RE2> re2_;
  // Set once Compiled() has run: re2_ is then final.
  mutable std::atomic<bool> compiled_{false};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_RE2_RE2_REWRITER_H_
