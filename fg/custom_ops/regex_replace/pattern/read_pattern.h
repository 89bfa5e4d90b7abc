// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// The whole reading of one configured pattern: the count check, std::regex's
// own compilation (the validator, whose errors are the configuration's
// errors) and the syntax tree.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_READ_PATTERN_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_READ_PATTERN_H_

#include <locale>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {

// A pattern as Initialize has read it. The operator keeps none of it once
// its engine is built: std::regex's program alone is as large as
// everything the median pattern's engine holds.
struct ReadPatternResult {
  std::regex regex;  // compiled by std::regex: the validator and reference
  std::string text;  // the pattern as configured
  bool icase = false;
  std::optional<ParsedPattern> parsed;  // empty when the parser declines
  std::string why_not_parsed;           // why it declined
};

// Reads `pattern` for ECMAScript (plus icase) under `locale`, the locale the
// regex is imbued with. Throws what std::regex's compiler throws for a bad
// pattern, and std::regex_error for counts it would wrap around
// (CheckRegexCounts), before anything else.
std::unique_ptr<const ReadPatternResult> ReadPattern(const std::string& pattern,
                                                     bool icase,
                                                     const std::locale& locale);

// The syntax tree alone, as ReadPattern builds it, for a pattern std::regex
// has already accepted under `locale`: for an engine that reads the
// pattern again when it first needs the tree rather than keep it. Returns
// false, with the reason in *why_not, where the parser declines.
bool ParsePatternTree(std::string_view pattern, bool icase,
                      const std::locale& locale, ParsedPattern* parsed,
                      std::string* why_not);

// Whether reading `pattern` may recurse deeper than a small thread stack
// holds: true for patterns over 128 bytes, and for shorter ones whose groups
// and quantifiers, counted as a scan of the text sees them, could nest more
// than 24 levels. Reading the others takes a few tens of KiB of stack at
// most. A quick upper bound, not a parse: it never says false for a pattern
// that nests deeper.
bool MayReadDeep(std::string_view pattern);

// The same for tests and tools that build an engine from pattern text:
// null where std::regex rejects the pattern or the parser declines it.
std::unique_ptr<const ReadPatternResult> ReadParsedPatternOrNull(
    const std::string& pattern, bool icase, const std::locale& locale);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_READ_PATTERN_H_
