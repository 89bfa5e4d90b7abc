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
//      equivalent, with the backtracking matcher behind it for the rows
//      PCRE2's own limits stop (built by the first such row, once);
//   3. the backtracking matcher (engines/backtrack) for every other pattern.
// Each engine states its own conditions, locales included: all of them take
// their byte sets from the tree, which was read under the regex's locale.
// No row ever runs on std::regex, which stays the validator of patterns.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_

#include <memory>
#include <string>

#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

// Which engines ChooseEngine may pick; tests and the differential fuzzer
// leave the loops out to reach the general engines with loop-shaped
// patterns.
struct EngineOptions {
  bool allow_loops = true;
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
  // Whether PCRE2 searches with its start-of-match optimisations.
  bool pcre2_start_optimised() const { return pcre2_start_optimised_; }

  // How the general engine uses the literal every match contains
  // (engines/common/literal_starts.h): not at all, to rule out whole texts
  // and their tails, or also to name the starts it tries.
  enum class LiteralUse { kNone, kFilter, kStarts };
  LiteralUse literal_use() const { return literal_use_; }

 private:
  friend EngineChoice ChooseEngine(const ReadPatternResult&,
                                   const ReplacementFormat&,
                                   const EngineOptions&);

  std::unique_ptr<const RewriteEngine> engine_;
  Kind kind_ = Kind::kNone;
  std::string why_not_pcre2_;
  std::string pcre2_pattern_;
  bool pcre2_start_optimised_ = false;
  LiteralUse literal_use_ = LiteralUse::kNone;
};

// Chooses the engine for `pattern` and `format` under the global locale of
// the moment (which std::regex_replace would read the format's digits with).
// Only throws std::bad_alloc.
EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const ReplacementFormat& format,
                          const EngineOptions& options = EngineOptions());

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINE_CHOICE_H_
