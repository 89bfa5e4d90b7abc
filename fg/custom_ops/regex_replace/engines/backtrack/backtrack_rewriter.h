// engines/backtrack/: the bounded backtracking matcher, for every pattern
// the faster engines do not serve, under any locale.
//
// Rewrites texts as std::regex_replace(text, regex, format) does, walking
// the matches as std::regex_iterator does (match_walk.h) with a search that
// reproduces libstdc++'s own executor (backtrack_search.h), so results are
// std::regex's own, under the locale the pattern was read with.
//
// Limits instead of hangs and crashes: a row whose searches pass
// kStepBudget automaton states in all (over every start position of every
// search of its walk) throws std::regex_error(error_complexity); a search
// whose backtracking state passes kMemoryLimit bytes throws
// std::regex_error(error_stack). Neither depends on the calling thread's
// stack, which the search does not grow with the text. As the searches
// remember where they failed, a row without backreferences costs time
// about proportional to its length times the automaton's states, the
// nesting of its repeats aside.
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
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class BacktrackRewriter : public RewriteEngine {
 public:
  // State visits per row. The search visits states at about std::regex's
  // own pace (both run (a+)+$ on 22 a's and a b, 2^22 paths, in 0.23 s;
  // about 280 million states a second on a 2-core x86-64) and never more
  // of them than std::regex does, so a budget of about a second of that
  // work stops only rows std::regex_replace itself takes longer on, and
  // stops them within a second.
  static constexpr std::uint64_t kStepBudget = 280'000'000;
  // Backtracking state per match, as on the PCRE2 path.
  static constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;

  // For `parsed`, read with `icase` under `regex_locale`. Returns nullptr,
  // with the reason in *why_not, when the automaton would be larger than
  // libstdc++ builds.
  static std::unique_ptr<const BacktrackRewriter> Create(
      const ParsedPattern& parsed, bool icase,
      const std::locale& regex_locale, ReplacementFormat format,
      std::string* why_not,
      const BacktrackLimits& limits = {kStepBudget, kMemoryLimit});

  void RewriteInto(std::string_view text, std::string* out) const override;

  // The starts the literal every match contains allows.
  const std::optional<LiteralStarts>& literal_starts() const {
    return program_.literal_starts;
  }

 private:
  class Searcher;

  BacktrackRewriter(ReplacementFormat format, const BacktrackLimits& limits)
      : format_(std::move(format)), limits_(limits) {}

  BacktrackProgram program_;
  const ReplacementFormat format_;
  const BacktrackLimits limits_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_REWRITER_H_
