// engines/pcre2/: the PCRE2 engine, for the patterns whose translation to
// PCRE2 is proven equivalent.
//
// Translates a pattern of libstdc++'s ECMAScript dialect into a PCRE2
// pattern that finds the same matches with the same groups, for the
// patterns where that equality has been established; every other pattern is
// refused and stays with the backtracking matcher.
//
// The PCRE2 pattern is explicit: every character item is a byte class,
// '$' is \z, backreferences carry their own case folding, so it must be
// compiled without any option that changes meaning (no CASELESS, MULTILINE,
// DOTALL, EXTENDED, UTF, UCP, MATCH_UNSET_BACKREF).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_ECMA_TRANSLATOR_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_ECMA_TRANSLATOR_H_

#include <locale>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

namespace fg {
namespace regex_replace_internal {

struct Pcre2Pattern {
  std::string text;
  // The same pattern for texts that hold no '\n' nor '\r': a greedy run
  // of '.' (any set that lacks only those bytes) right before $ is written
  // as a possessive run of \C, which PCRE2's JIT code takes to the end of
  // the text at once where the class is read a byte at a time (".*$"),
  // and which never gives back a byte that $ could use. On such a text the set
  // matches exactly where \C does, so the two find the same matches with
  // the same groups. Empty where the pattern has no such run.
  std::string line_free_text;
  // The same pattern for RE2, where it differs: RE2 takes no repetition
  // count above 1000, so the turns a larger one must take are written as
  // repeats of at most 1000 in sequence, which walk the same paths (a
  // count over a group, or with more than 1000 optional turns, stays as
  // it is, and RE2 refuses it). Empty where the text serves RE2 as it
  // stands.
  std::string re2_text;
  unsigned capture_count = 0;
  // The bytes a match can begin with; every byte when a match can be empty.
  // A search may skip positions whose byte is not among them.
  ByteSet start_bytes;
  // Whether PCRE2 may run its start-of-match optimisations (first byte,
  // start bitmap, minimum length, required byte) on this text: true when it
  // has no lookahead and no alternation inside a group, counting those the
  // translation adds itself. On PCRE2 10.42 those optimisations lose
  // matches of some patterns with either.
  bool start_optimisation_safe = false;
};

// Emits the PCRE2 equivalent of the facts' pattern (read with their icase
// under their locale). Returns false with a short reason in *why_not when the
// equivalence is not established for some construct of the pattern, or for
// the locale (\b where its word characters are not ASCII's, a case-folded
// backreference where it does not fold case as ASCII does).
bool TranslateToPcre2(const PatternFacts& facts, Pcre2Pattern* out,
                      std::string* why_not);

// Parses and translates in one step.
bool TranslateEcmaToPcre2(std::string_view pattern, bool icase,
                          const std::locale& locale, Pcre2Pattern* out,
                          std::string* why_not);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_PCRE2_ECMA_TRANSLATOR_H_
