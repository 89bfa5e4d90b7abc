// engines/std_regex/: std::regex itself, the last resort.
//
// The last resort: std::regex_replace itself, for the patterns no other
// engine serves, behind the stack guard (stack_guard.h) so that a long text
// is refused with std::regex_error(error_stack) instead of overflowing the
// calling thread's stack. Its time is std::regex's: a pattern such as a**
// can still backtrack exponentially here.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STD_REGEX_ENGINE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STD_REGEX_ENGINE_H_

#include <regex>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/std_regex/stack_guard.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class StdRegexEngine : public RewriteEngine {
 public:
  // `parsed` is the pattern's tree, or null when the parser declined it
  // (then every text is refused: no bound is known).
  StdRegexEngine(const std::regex& regex, std::string replacement,
                 const ParsedPattern* parsed)
      : regex_(regex),
        replacement_(std::move(replacement)),
        demand_(parsed != nullptr ? StdRegexStackDemand::ForPattern(*parsed)
                                  : StdRegexStackDemand::Unbounded()) {}

  void RewriteInto(std::string_view text, std::string* out) const override {
    *out = StdRegexReplaceGuarded(std::string(text), regex_, replacement_,
                                  demand_);
  }

 private:
  const std::regex regex_;  // shares the compiled automaton with the caller's
  const std::string replacement_;
  const StdRegexStackDemand demand_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STD_REGEX_ENGINE_H_
