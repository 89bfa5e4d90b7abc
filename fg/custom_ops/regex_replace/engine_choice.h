// The one place that decides which engine matches a configuration's rows.
//
// Initialize reads the pattern once (ReadPattern: the count check,
// std::regex's own compilation, which validates it, and the syntax tree),
// reads the format once (ReplacementFormat), and hands both to
// ChooseEngine, which asks the engines in order of speed whether they serve
// the pair:
//   1. the dedicated loops (engines/loops) for the commonest shapes,
//      alternations of literals among them;
//   2. PCRE2 (engines/pcre2) for the patterns whose translation is proven
//      equivalent, with RE2 (engines/re2) beside it for the long rows of
//      those without backreferences and lookaheads, and the backtracking
//      matcher behind it for the rows PCRE2's own limits stop (built by
//      the first such row, once);
//   3. the backtracking matcher (engines/backtrack) for every other pattern.
// Each engine states its own conditions, locales included: all of them take
// their byte sets from the tree, which was read under the regex's locale.
// No row ever runs on std::regex, which stays the validator of patterns.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/engines/re2/re2_rewriter.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

// Which engines ChooseEngine may pick; tests and the differential fuzzer
// leave the loops out to reach the general engines with loop-shaped
// patterns.
struct EngineOptions {
  bool allow_loops = true;
  // Rows from this many bytes on go to RE2 where it serves the pattern. 0
  // sends every row there, as tests and the fuzzer do to reach it with
  // thousands of short cases; kNoRe2 none, for benchmarks to compare.
  std::size_t re2_min_row = kRe2MinRowLength;
  static constexpr std::size_t kNoRe2 = ~std::size_t{0};
  // PCRE2's match limit at each start of those rows before RE2 takes the
  // rest of the row; 0 has RE2 walk them from the first search.
  std::uint32_t pcre2_start_limit_before_re2 = kPcre2StartLimitOnLongRows;
};

// The chosen engine and what the choice found on the way.
class EngineChoice {
 public:
  enum class Kind {
    kLoops,
    kPcre2,
    kBacktrack,
    kNone,  // a pattern nested too deep for any engine: rows are refused
  };

  const RewriteEngine& engine() const { return *engine_; }
  // Hands the engine over; the choice keeps only its description.
  std::unique_ptr<const RewriteEngine> TakeEngine() {
    return std::move(engine_);
  }

  Kind kind() const { return kind_; }
  bool uses_pcre2() const { return kind_ == Kind::kPcre2; }
  // Why the pattern is not on PCRE2; empty on PCRE2 and on the loops.
  const std::string& why_not_pcre2() const { return why_not_pcre2_; }
  // The PCRE2 translation, when on PCRE2.
  const std::string& pcre2_pattern() const { return pcre2_pattern_; }
  // Whether RE2 rewrites the long rows (EngineOptions::re2_min_row) of a
  // pattern on PCRE2, and why not when it does not. Where every row goes
  // to RE2 the choice has also compiled it; elsewhere RE2 may still refuse
  // the translation on the first long row, which then stays on PCRE2.
  bool re2_long_rows() const { return re2_long_rows_; }
  const std::string& why_not_re2() const { return why_not_re2_; }
  // Whether PCRE2 searches with its start-of-match optimisations.
  bool pcre2_start_optimised() const { return pcre2_start_optimised_; }

  // How the general engine uses the literal every match contains
  // (engines/common/literal_starts.h): not at all, to rule out whole texts
  // and their tails, or also to name the starts it tries: those at its
  // fixed distance before an occurrence, or (on PCRE2) those within the
  // bounds of a varying one.
  enum class LiteralUse { kNone, kFilter, kStarts, kWindows };
  LiteralUse literal_use() const { return literal_use_; }

 private:
  friend EngineChoice ChooseEngine(const ReadPatternResult&,
                                   const SharedFormat&,
                                   const EngineOptions&);

  std::unique_ptr<const RewriteEngine> engine_;
  Kind kind_ = Kind::kNone;
  std::string why_not_pcre2_;
  std::string pcre2_pattern_;
  bool re2_long_rows_ = false;
  std::string why_not_re2_;
  bool pcre2_start_optimised_ = false;
  LiteralUse literal_use_ = LiteralUse::kNone;
};

// Chooses the engine for `pattern` and `format`. The pattern's facts
// (pattern/pattern_facts.h) are worked out once and handed to each engine
// built; the engines share `format` and keep nothing of `pattern`, which
// the caller may drop once the choice is made. Only throws std::bad_alloc.
EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const SharedFormat& format,
                          const EngineOptions& options = EngineOptions());
// The same with a copy of `format`, for tests and tools.
EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const ReplacementFormat& format,
                          const EngineOptions& options = EngineOptions());

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_
