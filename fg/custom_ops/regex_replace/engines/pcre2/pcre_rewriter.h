// engines/pcre2/: the PCRE2 engine, for the patterns whose translation to
// PCRE2 is proven equivalent.
//
// Rewrites texts with a translated pattern on PCRE2, reproducing what
// std::regex_replace(text, regex, format) gives for the original pattern:
// std::regex_iterator's walk over the matches (an empty match is followed by
// a non-empty attempt at the same place, then by a search one character
// further on; the first such retry sees the text as starting there) and
// the ECMAScript format.
//
// Limits instead of hangs and crashes (engines/common/limits.h): a match
// that exceeds kPcre2MatchLimit throws std::regex_error(error_complexity);
// one that exceeds the JIT stack is retried by the interpreter, and when
// that exceeds kPcre2HeapLimitKiB (or its depth limit) it throws
// std::regex_error(error_stack). A caller with another engine behind this
// one is told instead, by a result, that the row was given up.
//
// Immutable after Create but for the programs the first row that needs
// them builds, once for all threads (lazy_program.h); RewriteInto may run
// on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_REWRITER_H_

#include <cstddef>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/ecma_translator.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/lazy_program.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_match_scratch.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class PcreRewriter : public RewriteEngine {
 public:
  // Translates the facts' pattern and compiles the translation for
  // searching; the program anchored at one start (the retry after an empty
  // match, starts tried one by one) is compiled by the first row that
  // needs it. Returns nullptr, with the reason in *why_not, when the
  // translation is not established for the pattern or PCRE2 does not
  // compile it. With an `empty_fallback`, the facts are those of the
  // consuming branch X of the configured pattern `X|` or `(?:X)*`
  // (pattern/empty_fallback.h): rows are searched for X, and every
  // position where none of X's matches begins holds an empty match.
  static std::unique_ptr<const PcreRewriter> Create(
      const PatternFacts& facts, const SharedFormat& format,
      std::string* why_not,
      EmptyFallbackKind empty_fallback = EmptyFallbackKind::kNone);

  PcreRewriter(const PcreRewriter&) = delete;
  PcreRewriter& operator=(const PcreRewriter&) = delete;
  ~PcreRewriter() override;

  void RewriteInto(std::string_view text, std::string* out) const override;

  // The same for a caller that rewrites the row again on another engine
  // where this one meets a limit: returns false then, *out holding part of
  // a result, and throws nothing but std::bad_alloc (and runtime_error on
  // an unexpected PCRE2 failure). The row's work is bounded by
  // kPcre2RowMatchAllowance over all its start positions (PCRE2's own
  // match limit counts one start at a time, so a row that costs a little
  // at each of many starts would otherwise run quadratic in its length).
  bool RewriteIntoOrGiveUp(std::string_view text, std::string* out) const;
  // The same with `start_limit` as the match limit of each start, for a
  // caller that has a cheaper engine for rows that need more.
  bool RewriteIntoOrGiveUp(std::string_view text, std::string* out,
                           std::uint32_t start_limit) const;

  class Matcher;

  // One row's searches on PCRE2 for a walk another engine drives
  // (match_walk.h), which may take over the row when PCRE2 gives up: Find
  // answers one std::regex_search as the walk asks it, with `match_limit`
  // as PCRE2's limit at each start until SetMatchLimit changes it, and
  // answers kGaveUp where a search meets one of PCRE2's limits. After a
  // match, groups() holds its 2 * (capture_count() + 1) group offsets until
  // the next Find. With SetGiveUpAtJitStack(true), a search that outgrows
  // the JIT stack gives up at once instead of going on in the
  // interpreter. Uses this thread's match scratch: one at a time per
  // thread.
  class RowSearch {
   public:
    RowSearch(const PcreRewriter& rewriter, std::string_view text,
              std::uint32_t match_limit);
    ~RowSearch();
    SearchOutcome Find(std::size_t begin, bool prev_avail,
                       bool retry_after_empty);
    void SetMatchLimit(std::uint32_t match_limit);
    void SetGiveUpAtJitStack(bool give_up);
    // Where TriesEveryPosition(): a search of the search program that finds
    // no match beginning within `span` positions of its first start gives
    // up (kGaveUp) there, rather than trying the rest of the text one
    // position at a time, for a caller with an engine that goes over a text
    // faster. 0, the default, leaves the searches unbounded.
    void LimitStartSpan(std::size_t span);
    // Where TriesStartsReadingFar(): once `count` anchored tries at the
    // literal's starts have failed in this row, the search that meets the
    // next failure gives up (kGaveUp), for a caller with an engine whose
    // time does not grow with how far each try reads.
    void LimitFailedStarts(std::size_t count);
    const std::size_t* groups() const;

   private:
    std::unique_ptr<Matcher> matcher_;
  };

  // The match limit of each start of a row of `text_size` bytes where the
  // row's work is bounded by kPcre2RowMatchAllowance.
  static std::uint32_t RowShareMatchLimit(std::size_t text_size);

  // The PCRE2 pattern the translation wrote.
  const std::string& pcre2_pattern() const { return pcre2_pattern_; }
  // The same pattern as RE2 takes it (Pcre2Pattern::re2_text), and
  // whether that is written otherwise: with counts above RE2's limit split.
  const std::string& re2_pattern() const {
    return re2_pattern_.empty() ? pcre2_pattern_ : re2_pattern_;
  }
  bool re2_counts_split() const { return !re2_pattern_.empty(); }
  unsigned capture_count() const { return capture_count_; }
  // Whether the program is X's, for a pattern `X|` or `(?:X)*` (see
  // Create).
  EmptyFallbackKind empty_fallback() const { return empty_fallback_; }
  // Whether the search runs with PCRE2's start-of-match optimisations.
  bool start_optimised() const { return start_optimised_; }
  // The starts the literal every match contains allows, when it is rare
  // enough to look for.
  const std::optional<LiteralStarts>& literal_starts() const {
    return literal_starts_;
  }
  // Whether searches on long texts try the starts within the bounds of the
  // literal's varying distance before each occurrence, one by one.
  bool tries_windows() const { return tries_windows_; }
  // Whether a search tries the positions before a match one by one:
  // PCRE2 runs without its start-of-match optimisations, and neither a
  // single first byte nor the literal every match contains tells where
  // matches can begin.
  // Whether a search tries the anchored program at each start the literal
  // names and a try can read any length of text: a row with many failing
  // starts then takes time that grows with the square of its length
  // ((?:ing|inG).*q over a line of "singing ").
  bool TriesStartsReadingFar() const {
    return !start_optimised_ && literal_starts_.has_value() &&
           literal_starts_->names_starts() &&
           !literal_starts_->at_text_begin() &&
           !literal_starts_->max_match_length();
  }
  bool TriesEveryPosition() const {
    return !start_optimised_ && start_kind_ != StartKind::kOne &&
           !(literal_starts_.has_value() && literal_starts_->names_starts()) &&
           !tries_windows_;
  }

 private:
  explicit PcreRewriter(SharedFormat format) : format_(std::move(format)) {}
  // Compiles the translation; false, with PCRE2's reason, when it does not.
  // `begins_with_caret`: every match begins with '^', as the tree shows.
  bool Compile(const Pcre2Pattern& pattern, bool begins_with_caret,
               std::string* why_not);
  // The walk over a row's matches with `matcher`, which finds X's where
  // the pattern is `X|` or `(?:X)*` (empty_fallback()). Inlined in each
  // caller.
  inline bool Walk(std::string_view text, Matcher& matcher,
                   std::string* out) const;
  // Whether Matcher::Find ever runs the search program, rather than the
  // anchored one at each start the literal allows.
  bool SearchProgramRuns() const;
  // The first position at or after `from` where a match can begin, or
  // text.size() + 1 when there is none.
  std::size_t NextStart(std::string_view text, std::size_t from) const;
  // Whether a match can begin with `byte`.
  bool MayStartAt(char byte) const {
    switch (start_kind_) {
      case StartKind::kAny:
        return true;
      case StartKind::kOne:
        return byte == start_byte_;
      case StartKind::kTable:
        return start_table_.Contains(static_cast<unsigned char>(byte));
    }
    return true;
  }

  const SharedFormat format_;
  std::string pcre2_pattern_;
  std::string re2_pattern_;  // empty where pcre2_pattern_ serves RE2
  pcre2_code* search_ = nullptr;
  bool jit_ = false;  // the search program's
  // The search program's options, which its translation for texts without
  // line terminators is compiled with too.
  std::uint32_t search_options_ = 0;
  // Whether the programs built later are to be given JIT code: not where
  // the search program's failed (no JIT here); yes where the search
  // program was not given any.
  bool jit_usable_ = true;
  // The program anchored at one start, built by the first row that needs
  // it: many patterns never retry after an empty match nor try starts one
  // by one.
  std::optional<LazyProgram> anchored_;
  // Where the pattern holds a set that lacks only line terminators, the
  // search and anchored programs of Pcre2Pattern::line_free_text, which
  // rows without '\n' and '\r' run instead (null elsewhere).
  struct LineFreePrograms {
    LineFreePrograms(const PcreRewriter& rewriter, std::string pattern);
    const std::string pattern;
    LazyProgram search;
    LazyProgram anchored;
  };
  std::unique_ptr<const LineFreePrograms> line_free_;

  bool start_optimised_ = false;
  // Whether the search program reads an offset limit from the match
  // context (PCRE2_USE_OFFSET_LIMIT): the programs that try every position
  // without PCRE2's start-of-match optimisations, where the limit costs a
  // compare per start.
  bool limits_starts_ = false;
  // The search skips to a first byte (or a letter in either case) of its
  // own, which its JIT code does about as fast as the literal's search: the
  // literal is then not looked for.
  bool finds_first_unit_ = false;
  unsigned capture_count_ = 0;
  EmptyFallbackKind empty_fallback_ = EmptyFallbackKind::kNone;
  // The pattern's start bytes: every byte, exactly one, or a table.
  enum class StartKind { kAny, kOne, kTable } start_kind_ = StartKind::kAny;
  char start_byte_ = 0;
  ByteTable start_table_;
  std::optional<LiteralStarts> literal_starts_;
  // Where the literal's distance varies within bounds that leave at most
  // kPcre2MaxLiteralWindow starts an occurrence, and no match spans more
  // than kPcre2MaxWindowMatchLength bytes, searches try those starts one
  // by one (Matcher::FindInLiteralWindows) wherever the literal is looked
  // for.
  bool tries_windows_ = false;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_PCRE_REWRITER_H_
