// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Parses a pattern of libstdc++'s ECMAScript dialect into an EcmaNode tree,
// following the recursive descent of its compiler (bits/regex_compiler.tcc)
// production by production. Character items become byte sets computed with
// the locale's std::regex_traits<char>, so the tree means what std::regex
// means for that locale.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_PARSER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_PARSER_H_

#include <locale>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

struct ParsedPattern {
  EcmaNode root;
  unsigned capture_count = 0;  // marked subexpressions, without group 0
};

// Parses `pattern` as std::regex(pattern, ECMAScript [| icase]) imbued with
// `locale` would. Returns false, with a short reason in *why_not, for a
// pattern std::regex rejects and for the few it accepts that this parser
// does not model (nesting deeper than kMaxNesting, counts beyond 100000).
bool ParseEcmaPattern(std::string_view pattern, bool icase,
                      const std::locale& locale, ParsedPattern* parsed,
                      std::string* why_not);

constexpr int kMaxNesting = 1000;

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_PARSER_H_
