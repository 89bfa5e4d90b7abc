// The backtracking matcher against std::regex_search in the same process:
// the match, every group, under each combination of the flags the rewriter
// passes, from several start offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/engines/backtrack/backtrack_test_support.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using testing_support::Describe;
using testing_support::OurSearch;
using testing_support::ProgramFor;
using testing_support::SearchOutcome;
using testing_support::StdSearch;

std::vector<BacktrackFlags> AllFlags() {
  std::vector<BacktrackFlags> all;
  for (int bits = 0; bits < 8; ++bits) {
    all.push_back(BacktrackFlags{(bits & 1) != 0, (bits & 2) != 0,
                                 (bits & 4) != 0});
  }
  return all;
}

// One pattern as both sides read it, with the step budget of its searches:
// a case whose search runs past it is skipped, as std::regex would recurse
// as long and may not finish in a test's time.
struct Subject {
  Subject(const std::string& pattern, bool icase,
          std::uint64_t budget = 10'000'000)
      : program(ProgramFor(pattern, icase)),
        regex(pattern, icase ? std::regex::ECMAScript | std::regex::icase
                             : std::regex::ECMAScript) {
    limits.step_budget = budget;
  }

  const BacktrackProgram program;
  const std::regex regex;
  BacktrackLimits limits;
};

// Compares the pattern on `texts` from every start offset and with every
// flag combination (prev_avail only where a character precedes the start),
// once as searches run and once remembering failures and pruning dead
// states from the first step, which a search otherwise only does after a
// long walk.
// Returns the number of comparisons made.
int Compare(const Subject& subject, const std::vector<std::string>& texts) {
  const BacktrackProgram& program = subject.program;
  // Not remembering, a search takes about std::regex's steps: one that
  // passes the budget is skipped, as std::regex may not finish.
  BacktrackLimits walk_as_std = subject.limits;
  walk_as_std.remember_failures_after = std::uint64_t{1} << 40;
  int compared = 0;
  for (const std::uint64_t remember_after :
       {BacktrackLimits().remember_failures_after, std::uint64_t{0}}) {
    BacktrackLimits limits = subject.limits;
    limits.remember_failures_after = remember_after;
    if (remember_after == 0) limits.live_states_after_eighths = 0;
    for (const std::string& text : texts) {
      for (std::size_t begin = 0; begin <= text.size(); ++begin) {
        for (const BacktrackFlags flags : AllFlags()) {
          if (flags.prev_avail && begin == 0) continue;
          SearchOutcome ours;
          try {
            OurSearch(program, text, begin, flags, walk_as_std);
            ours = OurSearch(program, text, begin, flags, limits);
          } catch (const std::regex_error& e) {
            if (e.code() == std::regex_constants::error_complexity) continue;
            throw;
          }
          const SearchOutcome expected =
              StdSearch(subject.regex, text, begin, flags);
          EXPECT_EQ(ours, expected)
              << "text \"" << text << "\" from " << begin << Describe(flags)
              << (remember_after == 0 ? ", remembering failures" : "")
              << ": ours " << Describe(ours) << ", std::regex "
              << Describe(expected);
          ++compared;
        }
      }
    }
  }
  return compared;
}

// Every match std::regex_iterator yields over `text`, as group offsets.
std::vector<std::vector<std::size_t>> StdWalk(const std::regex& regex,
                                              const std::string& text) {
  std::vector<std::vector<std::size_t>> matches;
  for (std::sregex_iterator it(text.begin(), text.end(), regex), end;
       it != end; ++it) {
    std::vector<std::size_t> groups;
    for (std::size_t g = 0; g < it->size(); ++g) {
      const bool matched = (*it)[g].matched;
      groups.push_back(matched ? (*it)[g].first - text.begin()
                               : kUnsetBound<std::size_t>);
      groups.push_back(matched ? (*it)[g].second - text.begin()
                               : kUnsetBound<std::size_t>);
    }
    matches.push_back(groups);
  }
  return matches;
}

// The same walk (match_walk.h) made of BacktrackSearch calls that share one
// row, so that what one search found to fail is reused by the next ones.
std::vector<std::vector<std::size_t>> OurWalk(const BacktrackProgram& program,
                                              const std::string& text,
                                              const BacktrackLimits& limits) {
  std::vector<std::vector<std::size_t>> matches;
  BacktrackScratch scratch;
  BacktrackRow row;
  std::vector<std::size_t> groups;
  BacktrackFlags flags;
  std::size_t begin = 0;
  while (BacktrackSearch(program, text, begin, flags, &groups, &scratch,
                         limits, &row)) {
    matches.push_back(groups);
    const std::size_t start = groups[0];
    const std::size_t end = groups[1];
    flags = BacktrackFlags{false, false, flags.prev_avail};
    begin = end;
    if (start == end) {
      if (end == text.size()) break;
      BacktrackFlags retry{true, true, flags.prev_avail};
      if (BacktrackSearch(program, text, end, retry, &groups, &scratch,
                          limits, &row)) {
        matches.push_back(groups);
        begin = groups[1];
        // A non-empty match: the walk carries on from its end.
        flags.prev_avail = true;
        continue;
      }
      begin = end + 1;
    }
    flags.prev_avail = true;
  }
  EndBacktrackRow(&scratch);
  return matches;
}

// Compares the whole walk over each text, remembering failures from the
// first step, against std::regex_iterator's; 1 per text compared.
int CompareWalks(const Subject& subject,
                 const std::vector<std::string>& texts) {
  const BacktrackProgram& program = subject.program;
  BacktrackLimits limits = subject.limits;
  int compared = 0;
  for (const std::string& text : texts) {
    std::vector<std::vector<std::size_t>> ours;
    try {
      // Not remembering, the walk takes about std::regex's steps: one
      // that passes the budget is skipped, as std::regex may not finish.
      limits.remember_failures_after = std::uint64_t{1} << 40;
      OurWalk(program, text, limits);
      limits.remember_failures_after = 0;
      limits.live_states_after_eighths = 0;
      ours = OurWalk(program, text, limits);
    } catch (const std::regex_error& e) {
      if (e.code() == std::regex_constants::error_complexity) continue;
      throw;
    }
    EXPECT_EQ(ours, StdWalk(subject.regex, text))
        << "walk of text \"" << text << "\"";
    ++compared;
  }
  return compared;
}

struct TableCase {
  const char* pattern;
  bool icase;
  std::vector<std::string> texts;
};

TEST(BacktrackDifferentialTest, TrickyPatterns) {
  const std::vector<std::string> ab = {"", "a", "ab", "aab", "ba", "abab",
                                       "bbaa"};
  const std::vector<TableCase> cases = {
      // Repeats whose body can match empty: the at-most-twice rule.
      {"(a|)*", false, ab},
      {"(a|)+b", false, ab},
      {"(a*)*", false, ab},
      {"(a*)+", false, ab},
      {"(a*)*b", false, ab},
      {"(?:a|){2,}", false, ab},
      {"(?:a|){2,3}b", false, ab},
      {"(?:(a)|b|)*", false, ab},
      {"((a)|b)+", false, ab},
      {"((a)|(b))*", false, ab},
      {"(a|b)*?b", false, ab},
      {"(?:a*?)*b", false, ab},
      {"(?:()|a)*b", false, ab},
      {"(()|a)+?b", false, ab},
      {"(?:a?)*", false, ab},
      {"(a?){2}b", false, ab},
      {"(?:a{0,2})*b", false, ab},
      {"(?:(a*)*){2}", false, ab},
      // Backreferences: unset groups match empty only when matched.
      {"(?:(a)|b\\1)+", false, ab},
      {"(a)(?:b\\1|c)+", false, {"abab", "abac", "ab"}},
      {"(a)|b\\1", false, ab},
      {"(a*)b\\1", false, {"aba", "aabaa", "aaba", "b", "ab"}},
      {"(?:(a)|b)\\1", false, ab},
      {"(a)\\1", true, {"aA", "Aa", "AA", "ab", "aa"}},
      {"([a-z]+) \\1", true, {"Hello HELLO", "ab Ab", "ab abc", "x y"}},
      {"(a)|(b)\\2", false, ab},
      // Lookaheads: own begin, own counters, captures kept where matched.
      {"(?=(a))", false, ab},
      {"(?=(a))a\\1", false, {"aa", "a", "baa"}},
      {"(?=(a)|b)\\w", false, ab},
      {"(?!(a))\\w", false, ab},
      {"(?:(?=(a))x|ab)", false, {"ab", "xab", "aab"}},
      {"(?:(?=(a)(b))x|a)\\1?", false, {"ab", "abab", "a"}},
      {"b(?=^)", false, ab},
      {"a(?=^a)", false, {"aa", "baa", "ab"}},
      // ^ in a body holds where the lookahead is met, in a search's first
      // run: a choice before it must not be taken for dead.
      {"a(?=(?:^|x)a)", false, {"aa", "baa", "axa", "ab"}},
      {"(?:a|b)(?=(?:x|^)+b)", false, {"ab", "bb", "abb", "xab"}},
      {"a(?=\\b)", false, {"aa", "a b", "ab"}},
      {"a(?=\\B)", false, {"aa", "a b", "ab"}},
      {"(?=)", false, ab},
      {"(?=a*)", false, ab},
      {"(?=(a+))a*b\\1", false, {"aaab", "ab", "baaab"}},
      {"(?=(?=(a))(a))", false, ab},
      {"(?!a(?=b))\\w", false, ab},
      // A lookahead's begin sees no character before it during the first
      // start only: what failed there must not be taken for a later start.
      {"\\w*?(?=(?:(?!^)|y)z)", false, {"az", "aaz", "z", "azaz"}},
      {"\\w*?(?=(?:\\B|y)z)", false, {"az", "aaz", "z", "azaz"}},
      // Lookaheads whose bodies cannot see the search's flags, behind
      // repeats: what the first start (no character before it) found to
      // fail holds for the later ones; and bodies that can see them (^,
      // \b, or the refusal of an empty match at their begin), where it
      // does not.
      {"(a*)*(?=b)", false, ab},
      {"(?:a|b)*(?=c|d)", false, {"abc", "abd", "ab", "bac"}},
      {"(\\w+)\\:((?:.|\n)+?)(?=(,\n)|(\n\\s*};))", false,
       {"k: v\n", "k: v,\nw: x\n};", "a:b\n };"}},
      {"(a*)*(?=b?)", false, ab},
      {"(a*)*(?=\\b)", false, ab},
      {"(a|)*(?=^)", false, ab},
      {"(?:(?!ab)[ab])*b", false, ab},
      {"(?:a(?!b)|b)*(?=a)", false, ab},
      // Repeats entered again at one position through one another: one,
      // two and three counters that change what follows.
      // (Short texts: std::regex takes seconds on longer ones.)
      {"(?:(a|)*)*c", false, {"abc", "bac", "ab", "c"}},
      {"(?:(a|)*|b)*c", false, {"abc", "bac", "ab", "c"}},
      {"(?:(a|)*(b|)*)*", false, {"abc", "bac", "ab", "c"}},
      // Quantifiers stacked on one atom: a repeat of a repeat for each, so
      // the counters' combinations grow as 3^n at one position, while the
      // exits from it (b, c, the end) stay three. The walks must end with
      // the same matches whichever of them is known to fail first.
      {"b****?******c*", false, {"xbc9", "bbc", "b", "cb", ""}},
      {"(b)****?**(c)**", false, {"xbc9", "bbc", "b", "cb"}},
      {"(?:b|)***?*c*?*", false, {"xbc9", "bbc", "bb", "c"}},
      {"[ab]***(?=c)", false, {"abc", "bac", "ab", "c"}},
      {"b*?**?*\b**", false, {"b b", "bb", " b"}},
      // Anchors and word boundaries after the start moves on.
      {"^a", false, ab},
      {"^", false, ab},
      {"$", false, ab},
      {"\\b", false, {"", "a", " a", "a b", "ab "}},
      {"\\B", false, {"", "a", " a", "a b", "ab "}},
      {"\\ba", false, {"aa", " a", "ba a"}},
      {"\\Ba", false, {"aa", " a", "ba a"}},
      {"a*", false, ab},
      {"a*?", false, ab},
      {"a??", false, ab},
      // Lazy and bounded repeats.
      {"a+?", false, ab},
      {"a*?b", false, ab},
      {"(a+?)(a*)", false, ab},
      {"a{2,3}?", false, {"aaaa", "aa", "a"}},
      {"(a){1,3}?b", false, ab},
      {"(?:a|ab){1,2}?b", false, ab},
      {"(a|ab)(c|bcd)(d*)", false, {"abcd", "acd", "abcdd"}},
      {"(?:a{1,2}){2}", false, {"aaa", "aaaa", "a"}},
      {"(?:a|b)*?$", false, ab},
      {"a{0}b", false, ab},
      {"(a){0}b\\1", false, ab},
      // x+ and x{1,} are built differently, and it shows.
      {"((a*?b*?|b+?)?|(\\2b+?b|b*?))+()+a", false, {"baab", "ab", "bba"}},
      {"((a*?b*?|b{1,}?)?|(\\2b{1,}?b|b*?)){1,}(){1,}a", false,
       {"baab", "ab", "bba"}},
      {"(?:a|()){1,}?b", false, ab},
      {"a+?[+*?]{1}?\\?+", false, {"a+?", "aa*", "a?"}},
      {"[{]a{1,}}", false, {"{aa}", "{a}"}},
      // Case folding.
      {"A+b", true, {"aAb", "AB", "ab"}},
      {"[a-c]+", true, {"ABc", "xCx"}},
      // Counted loops next to other structure.
      {"\\s*,?", false, {" ,", ", ,", "  x", ""}},
      {"(\\s*,?)*x", false, {" , x", "x", " ,", ",,x", "  x"}},
      {"\\B(?=(\\d{3})+(?!\\d))", false, {"1234567", "12", "123456", "a1234"}},
      {"(?:\\d+)+x", false, {"12x", "12", "1x2x"}},
      {"[ab]+?(b)", false, ab},
      {"(?:[ab]*)*", false, ab},
      {"(?:[ab]*?)+b", false, ab},
      {".*", false, {"a\nb", "\r", "ab"}},
  };
  int compared = 0;
  for (const TableCase& c : cases) {
    SCOPED_TRACE(std::string("pattern /") + c.pattern + "/" +
                 (c.icase ? "i" : ""));
    const Subject subject(c.pattern, c.icase);
    compared += Compare(subject, c.texts);
    // The texts again, each repeated, as rows whose searches share what
    // they found to fail across start positions and searches.
    std::vector<std::string> rows;
    for (const std::string& text : c.texts) {
      rows.push_back(text + " " + text + text + "\n" + text);
    }
    compared += CompareWalks(subject, rows);
  }
  EXPECT_GT(compared, 1000);
}

// Small random patterns over a two-letter alphabet with groups, empty
// alternatives, every quantifier form, backreferences and assertions.
class PatternGenerator {
 public:
  explicit PatternGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string Pattern() {
    opened_ = 0;
    closed_.clear();
    return Disjunction(0);
  }

  std::string Text() {
    static const char kAlphabet[] = "aab b1A";
    std::string text;
    const int length = Pick(7);
    for (int i = 0; i < length; ++i) text += kAlphabet[Pick(7)];
    return text;
  }

 private:
  int Pick(std::size_t n) { return static_cast<int>(rng_() % n); }

  std::string Disjunction(int depth) {
    std::string s = Alternative(depth);
    while (Pick(5) == 0) s += "|" + Alternative(depth);
    return s;
  }

  std::string Alternative(int depth) {
    std::string s;
    const int terms = Pick(4);
    for (int i = 0; i < terms; ++i) s += Term(depth);
    return s;
  }

  std::string Term(int depth) {
    switch (Pick(12)) {
      case 0: return "^";
      case 1: return "$";
      case 2: return Pick(2) ? "\\b" : "\\B";
      case 3:
        if (depth < 2) {
          return std::string(Pick(2) ? "(?=" : "(?!") + Disjunction(depth + 1) +
                 ")";
        }
        return "a";
      default: break;
    }
    std::string atom = Atom(depth);
    if (Pick(2) == 0) return atom;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{2}", "{0,2}",
                                               "{1,}", "{2,3}", "{0}"};
    std::string q = kQuantifiers[Pick(8)];
    if (Pick(3) == 0) q += "?";
    // Now and then two quantifiers on one atom, as in a** (a repeat of a
    // repeat: counters that multiply at one position). Not more: std::regex
    // takes exponential time in their number.
    if (Pick(8) == 0) q += kQuantifiers[Pick(3)];
    return atom + q;
  }

  std::string Atom(int depth) {
    switch (Pick(9)) {
      case 0: return "a";
      case 1: return "b";
      case 2: return "[ab]";
      case 3: return ".";
      case 4:
        if (!closed_.empty()) {
          return "\\" + std::to_string(closed_[Pick(closed_.size())]);
        }
        return "\\w";
      case 5:
      case 6:
        if (depth < 2) {
          // Numbered when opened; a backreference may name it once closed.
          const int mine = ++opened_;
          std::string body = Disjunction(depth + 1);
          closed_.push_back(mine);
          return "(" + body + ")";
        }
        return "b";
      case 7:
        if (depth < 2) return "(?:" + Disjunction(depth + 1) + ")";
        return "a";
      default: return "\\s";
    }
  }

  std::mt19937 rng_;
  int opened_ = 0;
  std::vector<int> closed_;
};

// Longer runs: BACKTRACK_DIFF_SEED=N BACKTRACK_DIFF_PATTERNS=M.
std::uint32_t FromEnvironment(const char* name, std::uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<std::uint32_t>(std::stoul(value))
                          : otherwise;
}

TEST(BacktrackDifferentialTest, RandomPatterns) {
  PatternGenerator generator(FromEnvironment("BACKTRACK_DIFF_SEED", 20261213));
  const std::uint32_t patterns =
      FromEnvironment("BACKTRACK_DIFF_PATTERNS", 1500);
  int compared = 0;
  for (std::uint32_t i = 0; i < patterns; ++i) {
    const std::string pattern = generator.Pattern();
    std::vector<std::string> texts;
    for (int t = 0; t < 3; ++t) texts.push_back(generator.Text());
    const bool icase = i % 5 == 0;
    try {
      const std::regex check(pattern);
    } catch (const std::regex_error&) {
      continue;  // e.g. a backreference inside its own group
    }
    SCOPED_TRACE("pattern /" + pattern + "/" + (icase ? "i" : ""));
    const Subject subject(pattern, icase, 20000);
    compared += Compare(subject, texts);
    // A row of the texts repeated, where later starts and searches meet
    // the states earlier ones failed from.
    const std::string row = texts[0] + texts[1] + texts[0] + texts[2] +
                            texts[0] + texts[1];
    compared += CompareWalks(subject, {row, texts[1] + texts[1]});
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
