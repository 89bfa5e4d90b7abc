// How the operator rewrites texts for one configured pattern: on PCRE2 when
// the pattern translates to an equivalent PCRE2 pattern, otherwise on
// std::regex behind the stack guard. Either way the result is what
// std::regex_replace(text, regex, replacement) gives, or an exception
// (std::regex_error with error_complexity or error_stack) where that call
// would hang or overflow the stack.
//
// Immutable after Create; Rewrite may run on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ENGINE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ENGINE_H_

#include <locale>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/replacement_format.h"
#include "fg/custom_ops/regex_replace/stack_guard.h"

namespace fg {
namespace regex_replace_internal {

class PatternEngine {
 public:
  // For `pattern` compiled by std::regex with ECMAScript, optimize and
  // `icase`, imbued with `locale`. Only throws std::bad_alloc; a pattern
  // std::regex rejects gives an engine that must not be used.
  static std::shared_ptr<const PatternEngine> Create(const std::string& pattern,
                                                     bool icase,
                                                     const std::locale& locale);

  // `regex` (compiled from the same pattern) and `replacement` serve the
  // std::regex path, `format` (parsed from `replacement`; nullptr for the
  // empty one) the PCRE2 path.
  std::string Rewrite(std::string_view text, const std::regex& regex,
                      const std::string& replacement,
                      const ReplacementFormat* format) const;

  bool uses_pcre2() const { return pcre_ != nullptr; }
  // Whether PCRE2 searches with its start-of-match optimisations.
  bool pcre2_start_optimised() const {
    return pcre_ != nullptr && pcre_->start_optimised();
  }
  // Why the pattern stays on std::regex; empty when it does not.
  const std::string& why_not_pcre2() const { return why_not_pcre2_; }
  // The translated pattern; empty when the pattern stays on std::regex.
  const std::string& pcre2_pattern() const { return pcre2_pattern_; }

 private:
  PatternEngine() : demand_(StdRegexStackDemand::Unbounded()) {}

  std::unique_ptr<PcreRewriter> pcre_;
  StdRegexStackDemand demand_;
  std::string why_not_pcre2_;
  std::string pcre2_pattern_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ENGINE_H_
