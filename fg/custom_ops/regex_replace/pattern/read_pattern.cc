#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"

#include "fg/custom_ops/regex_replace/pattern/pattern_counts.h"
#include "fg/custom_ops/regex_replace/pattern/stacked_repeats.h"

namespace fg {
namespace regex_replace_internal {

std::unique_ptr<const ReadPatternResult> ReadPattern(
    const std::string& pattern, bool icase, const std::locale& locale) {
  CheckRegexCounts(pattern);  // before the compiler wraps a count around
  auto result = std::make_unique<ReadPatternResult>();
  std::regex::flag_type flags = std::regex::optimize;
  if (icase) flags |= std::regex::icase;
  result->regex.imbue(locale);
  result->regex.assign(pattern, flags);
  result->text = pattern;
  result->icase = icase;
  ParsedPattern parsed;
  if (ParsePatternTree(pattern, icase, locale, &parsed,
                       &result->why_not_parsed)) {
    result->parsed = std::move(parsed);
  }
  return result;
}

bool ParsePatternTree(std::string_view pattern, bool icase,
                      const std::locale& locale, ParsedPattern* parsed,
                      std::string* why_not) {
  if (!ParseEcmaPattern(pattern, icase, locale, parsed, why_not)) return false;
  FoldStackedRepeats(&parsed->root);
  return true;
}

bool MayReadDeep(std::string_view pattern) {
  constexpr std::size_t kShallowBytes = 128;
  constexpr int kShallowNesting = 24;
  if (pattern.size() > kShallowBytes) return true;
  // Every group opened and every quantifier may add a level, whether or not
  // an escape or a bracket expression hides it: counting them all errs on
  // the deep side.
  int levels = 0;
  for (const char c : pattern) {
    if (c == '(' || c == '*' || c == '+' || c == '?' || c == '{') ++levels;
  }
  return levels > kShallowNesting;
}

std::unique_ptr<const ReadPatternResult> ReadParsedPatternOrNull(
    const std::string& pattern, bool icase, const std::locale& locale) {
  std::unique_ptr<const ReadPatternResult> read;
  try {
    read = ReadPattern(pattern, icase, locale);
  } catch (const std::regex_error&) {
    return nullptr;
  }
  if (!read->parsed) return nullptr;
  return read;
}

}  // namespace regex_replace_internal
}  // namespace fg
