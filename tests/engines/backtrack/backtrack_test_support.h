// Builds backtracking programs from pattern text and runs std::regex_search
// the same way, for the backtracking matcher's tests and benchmarks.
#ifndef TESTS_ENGINE_BACKTRACK_BACKTRACK_TEST_SUPPORT_H_
#define TESTS_ENGINE_BACKTRACK_BACKTRACK_TEST_SUPPORT_H_

#include <locale>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_program.h"
#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_search.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

namespace fg {
namespace regex_replace_internal {
namespace testing_support {

// `highest_group_read` as BuildBacktrackProgram takes it: every group by
// default, 0 for tests of a walk's cost that read no group.
inline BacktrackProgram ProgramFor(
    const std::string& pattern, bool icase,
    std::size_t highest_group_read = ~std::size_t{0}) {
  // The classic locale, not the global one, so a pattern parses and matches the same way whatever
  // locale the test process has set.
  const std::locale locale = std::locale::classic();
  ParsedPattern parsed;
  std::string why_not;
  if (!ParseEcmaPattern(pattern, icase, locale, &parsed, &why_not)) {
    // A pattern that fails to parse or build throws, naming the stage and the reason, so a test
    // stops here instead of searching with an empty program.
    throw std::invalid_argument("parse " + pattern + ": " + why_not);
  }
  const PatternFacts facts(parsed, pattern, icase, locale);
  BacktrackProgram program;
  // The default ~0 is the largest size_t, so every group counts as read.
  if (!BuildBacktrackProgram(facts, &program, &why_not, highest_group_read)) {
    throw std::invalid_argument("build " + pattern + ": " + why_not);
  }
  return program;
}

// Each BacktrackFlags field turns on the std flag with the same name, so both engines search under
// the same conditions; no field set leaves match_default.
inline std::regex_constants::match_flag_type StdFlags(BacktrackFlags flags) {
  auto f = std::regex_constants::match_default;
  if (flags.not_null) f |= std::regex_constants::match_not_null;
  if (flags.continuous) f |= std::regex_constants::match_continuous;
  if (flags.prev_avail) f |= std::regex_constants::match_prev_avail;
  return f;
}

// std::regex_search's answer in BacktrackSearch's terms: the match flag
// and, on a match, the group offsets (kUnsetBound<std::size_t> where unmatched).
struct SearchOutcome {
  bool found = false;
  std::vector<std::size_t> groups;
  bool operator==(const SearchOutcome& other) const {
    // Groups are compared only on a match, so two no-match outcomes are equal whatever their group
    // vectors hold.
    return found == other.found && (!found || groups == other.groups);
  }
};

inline SearchOutcome StdSearch(const std::regex& regex,
                               const std::string& text, std::size_t begin,
                               BacktrackFlags flags) {
  std::cmatch m;
  SearchOutcome out;
  // The search starts at begin, but offsets are taken from text.data(), so they are positions in
  // the whole text, as BacktrackSearch reports them; with prev_avail, std::regex may read the byte
  // before begin.
  out.found = std::regex_search(text.data() + begin, text.data() + text.size(),
                                m, regex, StdFlags(flags));
  if (out.found) {
    // Two entries per group, its start then its end: a group 0 spanning bytes 3 to 5 of the text
    // gives 3, 5.
    for (std::size_t g = 0; g < m.size(); ++g) {
      out.groups.push_back(
          m[g].matched ? static_cast<std::size_t>(m[g].first - text.data())
                       : kUnsetBound<std::size_t>);
      out.groups.push_back(
          m[g].matched ? static_cast<std::size_t>(m[g].second - text.data())
                       : kUnsetBound<std::size_t>);
    }
  }
  return out;
}

inline SearchOutcome OurSearch(const BacktrackProgram& program,
                               const std::string& text, std::size_t begin,
                               BacktrackFlags flags,
                               const BacktrackLimits& limits = {}) {
  SearchOutcome out;
  // Runs without a caller's scratch or row, under default limits unless the caller passes its own.
  out.found = BacktrackSearch(program, text, begin, flags, &out.groups, limits);
  return out;
}

inline std::string Describe(const SearchOutcome& outcome) {
  if (!outcome.found) return "no match";
  std::string s = "match";
  // Steps two entries at a time and checks only the start for kUnsetBound, so an unmatched group
  // prints as "(-)", as in "match (0,3) (-)".
  for (std::size_t i = 0; i < outcome.groups.size(); i += 2) {
    s += " (";
    s += outcome.groups[i] == kUnsetBound<std::size_t>
             ? std::string("-")
             : std::to_string(outcome.groups[i]) + "," +
                   std::to_string(outcome.groups[i + 1]);
    s += ")";
  }
  return s;
}

inline std::string Describe(BacktrackFlags flags) {
  std::string s;
  if (flags.not_null) s += " not_null";
  if (flags.continuous) s += " continuous";
  if (flags.prev_avail) s += " prev_avail";
  // Each name starts with a space so the result can be appended to a message.
  return s.empty() ? " default" : s;
}

}  // namespace testing_support
}  // namespace regex_replace_internal
}  // namespace fg

#endif  // TESTS_ENGINE_BACKTRACK_BACKTRACK_TEST_SUPPORT_H_
