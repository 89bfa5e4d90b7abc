// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Guards libstdc++'s std::regex compiler against decimal counts it cannot
// hold.
//
// The compiler reads the number of a back-reference (\N...) and each bound
// of a brace quantifier ({m}, {m,}, {m,n}) into a long and narrows it to int
// without a check: a count beyond INT_MAX silently becomes another number
// ("(a)\4294967297" compiles as "(a)\1", "a{4294967298}" as "a{2}"), and one
// beyond LONG_MAX overflows a signed integer inside the compiler.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_COUNTS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_COUNTS_H_

#include <string>

namespace fg {

// Throws std::regex_error if an ECMAScript pattern holds a back-reference
// number (error_backref) or a brace bound (error_badbrace) above INT_MAX:
// the errors such a count meets anyway when it is not wrapped around. A pass
// over the scanner's tokens (back-reference digits, brace counts) that judges
// nothing else: every other fault is the compiler's.
void CheckRegexCounts(const std::string& pattern);

}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_COUNTS_H_
