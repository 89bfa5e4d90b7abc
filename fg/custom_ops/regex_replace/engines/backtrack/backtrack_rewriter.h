// engines/backtrack/: the bounded backtracking matcher, for every pattern
// the faster engines do not serve, under any locale.
//
// Rewrites texts as std::regex_replace(text, regex, format) does, walking
// the matches as std::regex_iterator does (common/match_walk.h) with a
// search that reproduces libstdc++'s own executor (backtrack_search.h), so
// results are std::regex's own, under the locale the pattern was read with.
//
// Limits instead of hangs and crashes (engines/common/limits.h): a row whose
// searches pass kBacktrackStepBudget steps in all (over every start
// position of every search of its walk), in their own work and in what
// std::regex would walk (backtrack_search.h), throws
// std::regex_error(error_complexity); a search whose backtracking state
// passes kBacktrackMemoryLimit bytes throws std::regex_error(error_stack).
// Neither depends on the calling thread's stack, which the search does not
// grow with the text. As the searches remember where they failed, a row
// without backreferences (nor groups captured in a lookahead that the
// format reads) costs time about proportional to its length times the
// automaton's states, the nesting of its repeats aside.
//
// Immutable after Create; RewriteInto may run on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_REWRITER_H_

#include <cstddef>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_program.h"
#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_search.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class BacktrackRewriter : public RewriteEngine {
 public:
  // For the facts' pattern. Returns nullptr, with the reason in *why_not,
  // when the automaton would be larger than libstdc++ builds.
  static std::unique_ptr<const BacktrackRewriter> Create(
      const PatternFacts& facts, const SharedFormat& format,
      std::string* why_not,
      const BacktrackLimits& limits = BacktrackLimits());

  void RewriteInto(std::string_view text, std::string* out) const override;

  // The starts the literal every match contains allows.
  const std::optional<LiteralStarts>& literal_starts() const {
    return program_.literal_starts;
  }

 private:
  class MatchFinder;

  BacktrackRewriter(SharedFormat format, const BacktrackLimits& limits)
      : format_(std::move(format)), limits_(limits) {}

  BacktrackProgram program_;
  const SharedFormat format_;
  const BacktrackLimits limits_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_REWRITER_H_
