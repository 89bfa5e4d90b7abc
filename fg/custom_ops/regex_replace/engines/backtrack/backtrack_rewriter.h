// engines/backtrack/: the bounded backtracking matcher, for every pattern
// the faster engines do not serve, under any locale.
//
// Rewrites texts as std::regex_replace(text, regex, format) does, walking
// the matches as std::regex_iterator does (match_walk.h) with a search that
// reproduces libstdc++'s own executor (backtrack_search.h), so results are
// std::regex's own, under the locale the pattern was read with.
//
// Limits instead of hangs and crashes: a search that passes kStepBudget
// automaton states at one start position throws
// std::regex_error(error_complexity); one whose backtracking state passes
// kMemoryLimit bytes throws std::regex_error(error_stack). Neither depends
// on the calling thread's stack, which the search does not grow with the
// text.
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
  // State visits per start position. The search visits states at about
  // std::regex's own pace (both run (a+)+$ on 22 a's and a b, 2^22 paths,
  // in 0.23 s; about 280 million states a second on a 2-core x86-64), so
  // a budget of 0.7 s of work lets through rows std::regex answers in that
  // time, and stops a runaway match within a second.
  static constexpr std::uint64_t kStepBudget = 200'000'000;
  // Backtracking state per match, as on the PCRE2 path.
  static constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;
  // Lookaheads nested this deep recurse within about 16 KiB of the calling
  // thread's stack (a few hundred bytes a level); deeper nests run their
  // rows on a stack of their own.
  static constexpr std::uint32_t kLookaheadsOnCallerStack = 24;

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
