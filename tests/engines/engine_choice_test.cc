#include "fg/custom_ops/regex_replace/engine_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <locale>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "tests/support/installed_locale.h"
#include "tests/support/thread_with_stack.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// One configured pattern and replacement, as the operator holds them, on the
// general engines (the dedicated loops are left out so that loop-shaped
// patterns reach PCRE2 here too).
struct Configured {
  Configured(const std::string& pattern, bool icase, const std::string& format)
      : read(ReadPattern(pattern, icase, std::locale())),
        regex(read->regex),
        choice(ChooseEngine(*read, ReplacementFormat(format),
                            EngineOptions{/*allow_loops=*/false})),
        engine(&choice) {}

  std::string Rewrite(const std::string& text) const {
    std::string out;
    choice.engine().RewriteInto(text, &out);
    return out;
  }

  std::unique_ptr<const ReadPatternResult> read;
  const std::regex& regex;
  EngineChoice choice;
  const EngineChoice* engine;
};

std::regex_constants::error_type ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::regex_error& e) {
    return e.code();
  }
  ADD_FAILURE() << "no std::regex_error";
  return std::regex_constants::error_type{};
}

// Runs `rows` on kRacingThreads threads with small stacks (256 KiB, a
// host's worker threads), released together so that their first rows race
// for whatever the engine builds on first use; returns the count of wrong
// rows `rows` reports on each thread.
constexpr int kRacingThreads = 4;

std::vector<int> FailuresOfRacingThreads(const std::function<int()>& rows) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<int> failures(kRacingThreads, 0);
  for (int t = 0; t < kRacingThreads; ++t) {
    threads.emplace_back([&, t] {
      testing_support::RunOnThreadWithStack(256 * 1024, [&] {
        while (!go.load()) std::this_thread::yield();
        failures[t] = rows();
      });
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  return failures;
}

struct IterationCase {
  std::string pattern;
  std::string text;
  std::string format;
  std::string expected;
  bool on_pcre2;
};

void PrintTo(const IterationCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern) << " on "
      << ::testing::PrintToString(c.text);
}

class IterationTest : public ::testing::TestWithParam<IterationCase> {};

TEST_P(IterationTest, MatchesStdRegexReplace) {
  const IterationCase& c = GetParam();
  const Configured configured(c.pattern, false, c.format);
  EXPECT_EQ(configured.engine->uses_pcre2(), c.on_pcre2)
      << configured.engine->why_not_pcre2();
  EXPECT_EQ(std::regex_replace(c.text, configured.regex, c.format), c.expected);
  EXPECT_EQ(configured.Rewrite(c.text), c.expected)
      << "PCRE2 pattern " << configured.engine->pcre2_pattern();
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, IterationTest,
    ::testing::Values(IterationCase{"b", "abcb", "X", "aXcX", true},
                      IterationCase{"b", "xyz", "X", "xyz", true},
                      IterationCase{"x*", "ab", "-", "-a-b-", true},
                      IterationCase{"", "ab", "-", "-a-b-", true},
                      IterationCase{"a*", "baac", "-", "-b--c-", true},
                      IterationCase{"^$", "", "EMPTY", "EMPTY", true},
                      IterationCase{"^", "ab", "-", "-ab", true},
                      IterationCase{"$", "ab", "-", "ab-", true},
                      IterationCase{"\\b", "ab cd", "|", "|ab| |cd|", true},
                      // After an empty first match the retry sees the text as
                      // starting there: ^ matches and \b has no left neighbour.
                      IterationCase{"\\B|^y", "zy", "<$&>", "z<><y>", true},
                      // $` is the text since the end of the previous match.
                      IterationCase{"b", "abcb", "<$`>", "a<a>c<c>", true},
                      IterationCase{"b", "abc", "<$'>", "a<c>c", true},
                      IterationCase{"(a)|b", "ab", "[$1]", "[a][]", true},
                      IterationCase{"\\d+", "a1b22", "#", "a#b#", true},
                      // PCRE2 10.42 faults the translation works around.
                      IterationCase{"(?:a|^){0}b", "xb", "<$&>", "x<b>", true},
                      IterationCase{"(a|)b*a", "a", "<$&>", "<a>", true},
                      IterationCase{"(.|)b*.", "b", "<$&>", "<b>", true},
                      IterationCase{"(?=a)b?a", "a", "<$&>", "<a>", true},
                      // Patterns that stay on std::regex give the same.
                      IterationCase{"(?:a|)*b", "aab", "<$&>", "<aab>", false},
                      IterationCase{"(?=(a))", "ba", "<$1>", "b<a>a", false}));

// Rows with and without line terminators: PCRE2 matches those without
// with a translation of its own where a run of '.' comes right before $.
INSTANTIATE_TEST_SUITE_P(
    LineTerminators, IterationTest,
    ::testing::Values(
        IterationCase{"^https?://([^/:?#]+).*$", "https://a.b/c?d", "$1", "a.b",
                      true},
        IterationCase{"^https?://([^/:?#]+).*$", "https://a.b/c\nd", "$1",
                      "https://a.b/c\nd", true},
        IterationCase{"^https?://([^/:?#]+).*$", "https://a.b/c\rd", "$1",
                      "https://a.b/c\rd", true},
        IterationCase{"a.*b", "xa1b2b", "<$&>", "x<a1b2b>", true},
        IterationCase{"a.*b", "a1b\na2b", "<$&>", "<a1b>\n<a2b>", true},
        IterationCase{".+", "ab\r\ncd", "[$&]", "[ab]\r\n[cd]", true},
        IterationCase{".*", "a\nb", "-", "--\n--", true},
        IterationCase{"(.{2,3})x", "abcx\nax12x", "<$1>", "<abc>\na<x12>",
                      true},
        IterationCase{"a(?=.*x)", "ab ax", "<$&>", "<a>b <a>x", true},
        IterationCase{"a(?=.*x)", "ab\nx", "<$&>", "ab\nx", true},
        IterationCase{"[^\\n]+$", "a\rb", "<$&>", "<a\rb>", true},
        IterationCase{"=(.*)$", "a=b c", "<$1>", "a<b c>", true},
        IterationCase{"=(.*)$", "a=b\nc=d", "<$1>", "a=b\nc<d>", true},
        IterationCase{".*$", "ab", "-", "--", true},
        IterationCase{".*$", "a\rb", "-", "a\r--", true},
        IterationCase{"x.+$", "ax1\nx2", "<$&>", "ax1\n<x2>", true},
        // A failure after $ would backtrack into the run.
        IterationCase{"(?:a.*$|b)c", "a1c bc", "<$&>", "a1c <bc>", true}));

// Patterns whose search runs with PCRE2's start-of-match optimisations:
// first byte, start bitmap, minimum length and required byte all skip text.
struct OptimisedCase {
  std::string pattern;
  bool icase;
  std::string text;
  std::string format;
  std::string expected;
};

void PrintTo(const OptimisedCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern) << (c.icase ? " icase" : "")
      << " on " << ::testing::PrintToString(c.text);
}

class StartOptimisedTest : public ::testing::TestWithParam<OptimisedCase> {};

TEST_P(StartOptimisedTest, MatchesStdRegexReplace) {
  const OptimisedCase& c = GetParam();
  const Configured configured(c.pattern, c.icase, c.format);
  ASSERT_TRUE(configured.engine->pcre2_start_optimised())
      << configured.engine->pcre2_pattern();
  EXPECT_EQ(std::regex_replace(c.text, configured.regex, c.format), c.expected);
  EXPECT_EQ(configured.Rewrite(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StartOptimisedTest,
    ::testing::Values(
        OptimisedCase{"(\\d{4})-(\\d{2})-(\\d{2})", false,
                      "shipped 2023-10-05, due 2024-01-31", "$3/$2/$1",
                      "shipped 05/10/2023, due 31/01/2024"},
        OptimisedCase{"\\bcolou?r\\b", true, "Colour, COLOR, colours", "hue",
                      "hue, hue, colours"},
        OptimisedCase{"a[^ ]*z", false, "abz az a xz", "#", "# # a xz"},
        OptimisedCase{"a.*?z", false, "azbz", "-", "-bz"},
        OptimisedCase{"x*y", false, "xxz xy y", "-", "xxz - -"},
        OptimisedCase{"(a)\\1", false, "aaaab", "<$1>", "<a><a>b"},
        // Empty matches at the ends and the anchored retry after them.
        OptimisedCase{"^\\s+|\\s+$", false, "  x y  ", "", "x y"}));

// Where PCRE2's optimisations find nothing to skip starts by (no first
// byte, no set of them, no byte every match holds), the search goes
// without them: it tries every position either way, and only without them
// can a long row's search be told where to stop trying.
TEST(StartOptimisationTest, PatternsWithNothingToSkipGoWithout) {
  const struct {
    const char* pattern;
    const char* text;
    const char* format;
  } kCases[] = {
      {"x*?", "axb", "-"},
      {"$", "ab", "!"},
      {"(?:[^)]*\\)(.*)\\()? *([\\d.a-z]*\\d) *(.+)", "a (b) c 12 d", "<$2>"},
  };
  for (const auto& c : kCases) {
    const Configured configured(c.pattern, false, c.format);
    ASSERT_TRUE(configured.engine->uses_pcre2()) << c.pattern;
    EXPECT_FALSE(configured.engine->pcre2_start_optimised()) << c.pattern;
    EXPECT_EQ(configured.Rewrite(c.text),
              std::regex_replace(std::string(c.text), configured.regex,
                                 c.format))
        << c.pattern;
  }
}

// A pattern that matches the empty text wherever its one consuming branch
// fails (`X|`, `(?:X)?`, or a chain of its matches, `(?:X)*`) is searched
// for the branch: its empty matches,
// their retries, the groups (also of a group around the whole), $` and $'
// between them, with the branch's matches found by PCRE2 alone, by RE2 from
// each row's first search, and by RE2 after PCRE2's first costly start.
TEST(EmptyFallbackTest, RowsMatchStdRegexWhereTheBranchIsSearchedFor) {
  const char* const kPatterns[] = {
      "(?:\\s+#.*)?", "(\\s+#.*|)", "(a)(b)|c|", "(?:ab)?",
      "(x|yy||)",      "\\b(\\w+)\\b|",   "^a|",      "a$|",
      "((?:\\d+)?)",   "(a+)+b|",      "(?:a(b)){0,1}",
      // Chains: groups from earlier turns, a turn that sets none.
      "(?:\\s+#.*)*", "(a|b)*",     "(?:(a)|(b))*", "(?:a(?=b)|b)*",
      "(?:\\b\\w)*",  "(?:yy|x)*",
  };
  const char* const kTexts[] = {"",        "a",       "ab ab",  "  # c\n #d",
                                "xyyyx",   "12 a34b", "aab ab", "cab ba",
                                "abba ba xyyx"};
  const char* const kFormats[] = {"-", "<$&|$1|$2>", "[$`]", "{$'}"};
  EngineOptions pcre2_only{/*allow_loops=*/false};
  pcre2_only.re2_min_row = EngineOptions::kNoRe2;
  EngineOptions re2_first{/*allow_loops=*/false};
  re2_first.re2_min_row = 0;
  re2_first.pcre2_start_limit_before_re2 = 0;
  EngineOptions re2_after{/*allow_loops=*/false};
  re2_after.re2_min_row = 0;
  re2_after.pcre2_start_limit_before_re2 = 2;
  for (const char* pattern : kPatterns) {
    const auto read = ReadPattern(pattern, false, std::locale());
    for (const char* format : kFormats) {
      for (const EngineOptions& options : {pcre2_only, re2_first, re2_after}) {
        const EngineChoice choice =
            ChooseEngine(*read, ReplacementFormat(format), options);
        ASSERT_TRUE(choice.uses_pcre2()) << pattern;
        for (const char* text : kTexts) {
          std::string out;
          choice.engine().RewriteInto(text, &out);
          EXPECT_EQ(out, std::regex_replace(std::string(text), read->regex,
                                            format))
              << pattern << " on \"" << text << "\" with " << format;
        }
      }
    }
  }
}

// A lookahead whose body matches leaves its groups behind even where the
// path fails after it (std::regex never takes them back), and a later
// match reports them: the empty match at the a of "ca" reports $1 = "a".
// Where the format reads such a group, the matcher cannot remember where
// it failed, which the row is long enough to make it start doing; where
// the format reads none, it still does.
// A lookahead at the pattern's end leaves its groups to no path that
// fails, and there the matcher still remembers.
TEST(BacktrackChoiceTest, GroupsLeftByLookaheadsOnFailedPaths) {
  std::string keys;
  while (keys.size() < 65536) keys += "name : value, key: other, ";
  const struct {
    const char* pattern;
    std::string text;
  } kCases[] = {
      {"(?:(?=(a))ab|c)*", std::string(8192, 'x') + "ca"},
      {"\\w+(?=(\\s*:))", keys},
  };
  for (const auto& c : kCases) {
    for (const char* format : {"<$1>", "-"}) {
      const Configured configured(c.pattern, false, format);
      ASSERT_EQ(configured.engine->kind(), EngineChoice::Kind::kBacktrack);
      EXPECT_EQ(configured.Rewrite(c.text),
                std::regex_replace(c.text, configured.regex, format))
          << c.pattern << " with " << format;
    }
  }
}

// A lookahead that reads to the end of a run, met at each of the run's
// positions, was walked in full at each: the thousands separator took
// quadratic time on a long number and 64 KiB of digits was refused. Where
// no one reads the groups captured in lookaheads, the walk from a state
// that matched once is not taken again. The table checks, on rows long
// enough for the matcher to remember (a few thousand positions), that
// what it remembers gives std::regex_replace's result whichever groups
// the format reads: those captured in a lookahead (then it remembers no
// match), those outside, or none.
TEST(BacktrackChoiceTest, LookaheadBodiesThatMatchedAreNotWalkedAgain) {
  std::string digits;
  while (digits.size() < 65536) digits += "1234567890";
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  const Configured separator("\\B(?=(\\d{3})+(?!\\d))", false, ",");
  ASSERT_EQ(separator.engine->kind(), EngineChoice::Kind::kBacktrack);
  EXPECT_EQ(separator.Rewrite(digits), grouped);

  const auto repeat = [](const std::string& piece, std::size_t size) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
  };
  const struct {
    const char* pattern;
    std::string text;
  } kCases[] = {
      {"\\B(?=(\\d{3})+(?!\\d))", repeat("1234567 89012345678 ", 12000)},
      {"\\B(?=(\\d{3})+(?!\\d))", repeat("1234567890", 2048)},
      {"(\\d)(?=(\\d{3})+\\b)", repeat("123456789012 345 67", 12000)},
      {"(?=(?:a|ab)+c)", repeat("aabababc abaab c", 12000)},
      {"x(?!(y+)z)", repeat("xyyyyyyzxyyyy xyz", 12000)},
      {"(?=((a|b)+)c)", repeat("abbaab c ab", 12000)},
      {"(?=(a|)*b)", repeat("aaaaaaab aaa", 12000)},
      {"\\b(?=(\\w+\\s*)+\\.)", repeat("one two three. four five ", 12000)},
      {"(?=(?=(a+))a*b)", repeat("aaaaab aaaa", 12000)},
  };
  for (const auto& c : kCases) {
    for (const char* format : {"|", "[$&]", "<$1>", "<$2>"}) {
      const Configured configured(c.pattern, false, format);
      if (configured.engine->kind() != EngineChoice::Kind::kBacktrack) {
        continue;
      }
      EXPECT_EQ(configured.Rewrite(c.text),
                std::regex_replace(c.text, configured.regex, format))
          << c.pattern << " with " << format;
    }
  }
}

// The row that made searching for the branch worth it: each position of a
// run of spaces had the whole pattern read the run to its end, so 1 MiB
// held a thread for minutes (std::regex_replace takes two minutes on
// 64 KiB).
TEST(EmptyFallbackTest, LongRunsAreReadOnce) {
  const Configured configured("(?:\\s+#.*)?", false, "X");
  std::string expected = "X";
  for (int i = 0; i < (1 << 20); ++i) expected += " X";
  EXPECT_EQ(configured.Rewrite(std::string(1 << 20, ' ')), expected);
}

// Where the literal lies a bounded but varying distance into every match,
// searches on texts of 256 bytes and more try the starts within those
// bounds before each occurrence, one by one: windows that overlap, matches
// that begin before an earlier occurrence's window or use a later
// occurrence than the one that named their start, groups, \b, $, with and
// without PCRE2's start-of-match optimisations; rows of 1 KiB and more go
// through RE2's walk, which starts on the same searches.
struct WindowCase {
  std::string pattern;
  std::string format;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern);
}

class LiteralWindowsTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LiteralWindowsTest, MatchesStdRegexReplace) {
  const WindowCase& c = GetParam();
  const Configured configured(c.pattern, false, c.format);
  ASSERT_EQ(configured.engine->literal_use(),
            EngineChoice::LiteralUse::kWindows)
      << configured.engine->pcre2_pattern();
  static const char* const kWords[] = {
      "ing",  "sing", "singing", "kingdom", "thing", "bringing", "ringing",
      "a",    "zing", "ingot",   "pinging", "going", "ing.",     "x",
      "ingz", "zz",   "qux",     "ingring", "Ing",   "swimmingly"};
  static const char* const kGaps[] = {" ", "  ", "\n", ", ", "\t", ""};
  std::mt19937 random(18);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::size_t length = 256 + random() % 2000;
    while (text.size() < length) {
      text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
      text += kGaps[random() % (sizeof kGaps / sizeof kGaps[0])];
    }
    ASSERT_EQ(configured.Rewrite(text),
              std::regex_replace(text, configured.regex, c.format))
        << "in \"" << text << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LiteralWindowsTest,
    ::testing::Values(
        WindowCase{"\\s[a-zA-Z]{0,12}ing\\s", " "},
        WindowCase{"\\s([a-z]{0,4})(ing)\\b", "<$2$1>"},
        WindowCase{"\\b[a-z]{1,5}?ing", "[$&]"},
        WindowCase{"(?:s|br|k){1,3}ing", "<$&>"},
        WindowCase{"[a-z]{0,6}ing(?:\\s|$)", "<$&|$`>"},
        WindowCase{"[^ \n]{0,3}ingz?", "#"}));

// Where a match may run on without bound after the literal, a try at each
// start could read to the end of the line: the windows are left to
// PCRE2's own search, which gives up at once on a text without the q.
TEST(LiteralWindowsTest, NotWhereAMatchHasNoLongestSpan) {
  for (const char* pattern : {"[a-z]{0,3}ing.*q", "[a-z]{0,3}ing(?=.*q)",
                              "[a-z]{0,3}ing\\w+"}) {
    const Configured configured(pattern, false, "-");
    EXPECT_NE(configured.engine->literal_use(),
              EngineChoice::LiteralUse::kWindows)
        << pattern;
  }
}

// Rows where a lookahead's body can read on through a long run of the bytes
// it repeats (no newline for `.*`, no period for `[^.]*`) go to the
// backtracking matcher, which keeps what its bodies' walks found for the
// rest of the row; shorter runs stay on PCRE2. Matches dense and sparse,
// bodies that succeed and fail, groups the bodies set, empty matches.
TEST(GeneralEnginesTest, LookaheadsThatReadFarMatchStdRegexReplace) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      {"[a-z]{0,3}ing(?=.*q)", "<$&>"},
      {"n(?=.*q)", "N"},
      {"\\b\\w+(?=[^.]*\\d)", "[$&]"},
      {"(?:in|g)(?!(?:ng|s| )+q)", "-"},
      {"g(?=(?:[a-z] ?)+\\d)", "|"},
      {"(\\w)(?=\\w* \\w+)", "$1"},
      // Far-reading repeats outside the lookahead.
      {"(?:s|i).*g(?!x)", "-"},
  };
  static const char* const kWords[] = {"singing", "ring", "q",  "sing 4",
                                       "king.",   "zing", "g n", "in"};
  static const char* const kGaps[] = {" ", "\n", ", ", ""};
  std::mt19937 random(21);
  for (const auto& c : cases) {
    const Configured configured(c.pattern, false, c.format);
    ASSERT_EQ(configured.engine->kind(), EngineChoice::Kind::kPcre2)
        << c.pattern;
    for (int round = 0; round < 12; ++round) {
      std::string text;
      const std::size_t length = 200 + random() % 1500;
      // Gaps of every kind, or only spaces: runs of the whole row.
      const std::size_t gaps = round % 2 == 0 ? 4 : 1;
      while (text.size() < length) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        text += kGaps[random() % gaps];
      }
      ASSERT_EQ(configured.Rewrite(text),
                std::regex_replace(text, configured.regex, c.format))
          << c.pattern << " in \"" << text << "\"";
    }
  }
}

// Where PCRE2 tries the anchored program at each start the literal names
// and a try can read to the end of the line, a long row whose tries keep
// failing goes on elsewhere after a few: to RE2, or where RE2 does not
// serve the pattern (a lookahead), to the backtracking matcher. The rows
// end the same, wherever the hand-over falls.
TEST(GeneralEnginesTest, LongRowsWhoseLiteralStartsKeepFailingMoveOn) {
  std::string singing;
  while (singing.size() < 2 * kPcre2FarTriesMinRow) singing += "singing ";
  const std::string rows[] = {singing, singing + "q", "inGq " + singing,
                              singing + "\n" + singing + "q" + singing};
  for (const char* pattern : {"(?:ing|inG).*q", "(?:ing|inG)(.*)q(?!x)"}) {
    const Configured configured(pattern, false, "<$&|$1>");
    for (const std::string& row : rows) {
      EXPECT_EQ(configured.Rewrite(row),
                std::regex_replace(row, configured.regex, "<$&|$1>"))
          << pattern << " on a row of " << row.size() << " bytes";
    }
  }
}

TEST(GeneralEnginesTest, AnchoredSearchRunsWithoutStartOptimisations) {
  // Nothing to skip: the minimum length and required byte checks would only
  // cost. The same pattern unanchored keeps them.
  const Configured anchored("^https?://([^/]+)", false, "$1");
  const Configured unanchored("https?://([^/]+)", false, "$1");
  EXPECT_FALSE(anchored.engine->pcre2_start_optimised());
  EXPECT_TRUE(unanchored.engine->pcre2_start_optimised());
  EXPECT_EQ(anchored.Rewrite("http://host/x"), "host/x");
  EXPECT_EQ(unanchored.Rewrite("see https://host/x"), "see host/x");
}

TEST(GeneralEnginesTest, CaseInsensitiveMatchesFoldAsciiOnly) {
  const Configured configured("\\bcolou?r\\b", true, "[$&]");
  ASSERT_TRUE(configured.engine->uses_pcre2());
  const std::string text =
      "Color COLOUR colors \xc9"
      "COLOR";
  EXPECT_EQ(configured.Rewrite(text),
            std::regex_replace(text, configured.regex, "[$&]"));
}

TEST(GeneralEnginesTest, CatastrophicBacktrackingIsAnsweredOrRaisesErrorComplexity) {
  const std::string text = std::string(40, 'a') + "b";
  // PCRE2 passes its match limit; the backtracking matcher, remembering
  // where it failed, answers (no match) at once.
  const Configured nested("(a+)+$", false, "x");
  ASSERT_TRUE(nested.engine->uses_pcre2());
  EXPECT_EQ(nested.Rewrite(text), text);
  // With a backreference nothing is remembered: the step budget ends it.
  const Configured with_backreference("()(a+)+\\1$", false, "x");
  EXPECT_EQ(ErrorOf([&] { with_backreference.Rewrite(text); }),
            std::regex_constants::error_complexity);
}

struct LongTextCase {
  std::string pattern;
  std::string unit;  // repeated to 16 MiB
  std::string format;
  std::string expected;
};

void PrintTo(const LongTextCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern);
}

class LongTextTest : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongTextTest, SixteenMebibytesOnA256KibStack) {
  const LongTextCase& c = GetParam();
  const Configured configured(c.pattern, false, c.format);
  ASSERT_TRUE(configured.engine->uses_pcre2());
  std::string text;
  while (text.size() < (std::size_t{16} << 20)) text += c.unit;
  std::string result;
  testing_support::RunOnThreadWithStack(
      256 * 1024, [&] { result = configured.Rewrite(text); });
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LongTextTest,
    ::testing::Values(LongTextCase{"[a-z]+", "abcdefghijklmnop", "x", "x"},
                      LongTextCase{"a*", "a", "-", "--"},
                      LongTextCase{"(?:a|b)*", "ab", "-", "--"},
                      LongTextCase{"\\d+", "0123456789012345", "#", "#"}));

TEST(GeneralEnginesTest, DeepBacktrackingOnLongTextRaisesErrorStack) {
  // Every (?:ab) iteration leaves a backtracking point: more than the JIT
  // stack and the interpreter's heap cap hold for 16 MiB. RE2 keeps none:
  // with it beside PCRE2, as by default, the row is answered.
  const auto read = ReadPattern("(?:ab)*c", false, std::locale());
  EngineOptions without_re2{/*allow_loops=*/false};
  without_re2.re2_min_row = EngineOptions::kNoRe2;
  const EngineChoice backtracking =
      ChooseEngine(*read, ReplacementFormat("-"), without_re2);
  const EngineChoice with_re2 = ChooseEngine(
      *read, ReplacementFormat("-"), EngineOptions{/*allow_loops=*/false});
  ASSERT_TRUE(backtracking.uses_pcre2());
  ASSERT_TRUE(with_re2.re2_long_rows());
  std::string text;
  while (text.size() < (std::size_t{16} << 20)) text += "ab";
  text += 'c';
  std::regex_constants::error_type error{};
  std::string out;
  testing_support::RunOnThreadWithStack(256 * 1024, [&] {
    error = ErrorOf([&] { backtracking.engine().RewriteInto(text, &out); });
    with_re2.engine().RewriteInto(text, &out);
  });
  EXPECT_EQ(error, std::regex_constants::error_stack);
  EXPECT_EQ(out, "-");
}

TEST(GeneralEnginesTest, ThreadsShareOneEngine) {
  const Configured configured("(\\w+)@(\\w+)", false, "$2 at $1");
  ASSERT_TRUE(configured.engine->uses_pcre2());
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string text = "u" + std::to_string(t * 10000 + i) + "@host" +
                                 std::to_string(i) + " x";
        if (configured.Rewrite(text) !=
            std::regex_replace(text, configured.regex, "$2 at $1")) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The matcher behind PCRE2 is built by the first row PCRE2 gives up on,
// once, whichever threads ask at the same moment, on threads with small
// stacks; rows PCRE2 answers before and after are unaffected.
TEST(GeneralEnginesTest, ThreadsBuildTheMatcherBehindPcre2Once) {
  const std::string gives_up = std::string(40, 'a') + "b";
  const std::string answered = "aab aaa";
  for (int round = 0; round < 20; ++round) {
    const Configured nested("(a+)+$", false, "x");
    ASSERT_TRUE(nested.engine->uses_pcre2());
    EXPECT_EQ(nested.Rewrite(answered), "aab x");
    const std::vector<int> failures = FailuresOfRacingThreads([&] {
      int failed = 0;
      for (int i = 0; i < 3; ++i) {
        if (nested.Rewrite(gives_up) != gives_up) ++failed;
        if (nested.Rewrite(answered) != "aab x") ++failed;
      }
      return failed;
    });
    EXPECT_EQ(failures, std::vector<int>(kRacingThreads, 0))
        << "round " << round;
  }
}

// The engine keeps what its rows need: the reading of the pattern (its
// std::regex program and tree) and the caller's format go once the choice
// is made, and the parts built by the first row that needs them (the
// matcher behind PCRE2, read again from the pattern; PCRE2's anchored
// program, which retries after empty matches and tries the starts the
// literal names) are built once while threads race to their first rows.
TEST(GeneralEnginesTest, EnginesOutliveTheReadingOfTheirPattern) {
  struct Case {
    const char* pattern;
    const char* format;
    std::vector<std::string> texts;
  };
  // A row PCRE2 gives up on goes to the matcher; std::regex takes
  // exponential time to find that it holds no match.
  const std::string gives_up = std::string(40, 'a') + "b";
  const Case cases[] = {
      {"(a+)+$", "x", {gives_up, "aab aaa"}},
      // Empty matches, each followed by the anchored retry.
      {"(a|b)*c?", "<$&$1>", {"abcxbac", "", "xyz"}},
      {"\\b(\\w*)", "[$1]", {"one two  three", "x"}},
      // Every search on the anchored program: at the starts the literal
      // names, and at the text's start.
      {"(?=\\d)\\d\\dkq", "<$&>", {"12kq 3kq 45kq99kq", "kq"}},
      {"^(?:ab|cd)+$", "-", {"abcdab", "abx"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    {
      const std::regex regex(c.pattern);
      for (const std::string& text : c.texts) {
        expected.push_back(text == gives_up
                               ? text
                               : std::regex_replace(text, regex, c.format));
      }
    }
    for (int round = 0; round < 5; ++round) {
      std::unique_ptr<const RewriteEngine> engine;
      {
        auto read = ReadPattern(c.pattern, false, std::locale());
        EngineChoice choice = ChooseEngine(
            *read, ReplacementFormat(c.format),
            EngineOptions{/*allow_loops=*/false});
        ASSERT_TRUE(choice.uses_pcre2()) << c.pattern;
        engine = choice.TakeEngine();
      }
      const std::vector<int> failures = FailuresOfRacingThreads([&] {
        int failed = 0;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
          std::string out;
          engine->RewriteInto(c.texts[i], &out);
          if (out != expected[i]) ++failed;
        }
        return failed;
      });
      EXPECT_EQ(failures, std::vector<int>(kRacingThreads, 0))
          << c.pattern << " round " << round;
    }
  }
}

// The engine a pattern gets under a locale: the same as under "C" where the
// locale's byte tables are "C"'s; the backtracking matcher where PCRE2's own
// tables would disagree with the locale's.
struct LocaleChoiceCase {
  std::string pattern;
  bool icase;
  EngineChoice::Kind under_c_utf8;
  EngineChoice::Kind under_latin1;
};

TEST(EngineChoiceTest, FollowsTheLocalesByteTables) {
  using Kind = EngineChoice::Kind;
  const LocaleChoiceCase cases[] = {
      {"[^0-9]+", false, Kind::kLoops, Kind::kLoops},
      // The loop for literals reads \b from the locale.
      {"\\b(?:the|a)\\b", true, Kind::kLoops, Kind::kLoops},
      {"(\\d{4})-(\\d{2})", false, Kind::kLoops, Kind::kLoops},
      {"\\bcolou?r\\b", true, Kind::kLoops, Kind::kLoops},
      {"(\\d{4})-(\\d+)", false, Kind::kPcre2, Kind::kPcre2},
      {"\\bcolou?r+\\b", true, Kind::kPcre2, Kind::kBacktrack},
      {"(a)\\1", true, Kind::kPcre2, Kind::kBacktrack},
      {"(a|)*b", false, Kind::kBacktrack, Kind::kBacktrack},
  };
  for (const char* name : {"C.UTF-8", "de_DE.ISO-8859-1"}) {
    const auto installed = testing_support::InstalledLocale(name);
    if (!installed) GTEST_SKIP() << name << " is missing";
    const std::locale& locale = *installed;
    for (const LocaleChoiceCase& c : cases) {
      const auto read = ReadPattern(c.pattern, c.icase, locale);
      const EngineChoice choice = ChooseEngine(*read, ReplacementFormat("x"));
      const Kind expected = std::string(name) == "C.UTF-8" ? c.under_c_utf8
                                                           : c.under_latin1;
      EXPECT_EQ(choice.kind(), expected)
          << c.pattern << " under " << name << ": " << choice.why_not_pcre2();
    }
  }
}

// Under Latin-1, 0xE4 is a word character whose upper case is 0xC4: the
// backtracking matcher takes \b and case-folded backreferences from there.
TEST(EngineChoiceTest, BacktrackingMatcherReadsTheLocale) {
  const auto installed = testing_support::InstalledLocale(
      testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const std::locale& latin1 = *installed;
  const std::string text = "x\xe4x \xe4\xc4 a\xe4" "b";
  for (const auto& [pattern, icase] :
       {std::pair<const char*, bool>{"\\b\\w", false},
        {"(\xe4)\\1", true},
        {"\\B.", false}}) {
    const auto read = ReadPattern(pattern, icase, latin1);
    // \b\w and \B. are alternations of one literal, which a dedicated loop
    // serves; left out, the rows reach the matcher.
    const EngineChoice choice =
        ChooseEngine(*read, ReplacementFormat("<$&>"),
                     EngineOptions{/*allow_loops=*/false});
    ASSERT_EQ(choice.kind(), EngineChoice::Kind::kBacktrack) << pattern;
    std::string out;
    choice.engine().RewriteInto(text, &out);
    EXPECT_EQ(out, std::regex_replace(text, read->regex, "<$&>")) << pattern;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
