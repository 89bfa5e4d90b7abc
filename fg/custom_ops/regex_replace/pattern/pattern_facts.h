// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// What the engines need to know about one configured pattern, beyond its
// tree, computed once per configuration and handed to every engine built
// for it: the locale's word characters (\b and \B), the bytes a match can
// begin with and whether it must begin at ^, and the literal every match
// contains. An engine reads them
// here instead of working them out again.
//
// A PatternFacts refers to the tree and the pattern text it was built from,
// which must outlive it; it is meant for the span of one engine choice, and
// an engine keeps copies of what it needs, never the facts themselves.
// Neither thread-safe nor copyable: the required literal is found on the
// first question.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_FACTS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_FACTS_H_

#include <locale>
#include <optional>
#include <string_view>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"

namespace fg {
namespace regex_replace_internal {

class PatternFacts {
 public:
  // For `parsed`, read from `text` with `icase` under `regex_locale`.
  PatternFacts(const ParsedPattern& parsed, std::string_view text, bool icase,
               const std::locale& regex_locale);
  PatternFacts(const PatternFacts&) = delete;
  PatternFacts& operator=(const PatternFacts&) = delete;

  const ParsedPattern& parsed() const { return parsed_; }
  const EcmaNode& root() const { return parsed_.root; }
  // The pattern as configured, for an engine that reads it again later
  // rather than keep a copy of the tree.
  std::string_view text() const { return text_; }
  bool icase() const { return icase_; }
  // The locale the pattern was read under, the regex's own.
  const std::locale& locale() const { return locale_; }

  // The bytes regex_traits::isctype counts as word characters under the
  // locale (icase makes no difference to them).
  const ByteSet& word_characters() const { return word_characters_; }
  // The bytes a match can begin with; every byte where a match can be
  // empty, as a following item then supplies the first byte.
  const ByteSet& start_bytes() const { return start_bytes_; }
  // Whether some match can be empty (a backreference may be). Where none
  // can, no match begins at the text's end and every one begins with a
  // byte of start_bytes().
  bool may_match_empty() const { return may_match_empty_; }
  // Whether every match begins where ^ holds: every way through the
  // pattern passes ^ before it consumes a byte (a lookahead's body runs
  // apart and is not counted). Only a search's first position, with
  // nothing before it visible, can hold such a match.
  bool starts_at_line_begin() const { return starts_at_line_begin_; }
  // The literal every match contains (required_literal.h), found on the
  // first question.
  const std::optional<RequiredLiteral>& required_literal() const;

 private:
  const ParsedPattern& parsed_;
  const std::string_view text_;
  const bool icase_;
  const std::locale locale_;
  ByteSet word_characters_;
  ByteSet start_bytes_;
  bool may_match_empty_ = false;
  bool starts_at_line_begin_ = false;
  mutable bool literal_found_ = false;
  mutable std::optional<RequiredLiteral> required_literal_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_PATTERN_FACTS_H_
