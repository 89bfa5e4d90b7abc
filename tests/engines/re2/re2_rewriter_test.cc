// RE2's walk over rows, against std::regex_replace: every row sent to RE2
// from its first search, rows handed from PCRE2 to RE2 part way, and long
// rows as the operator's default choice sends them; which patterns RE2
// serves.
#include "fg/custom_ops/regex_replace/engines/re2/re2_rewriter.h"

#include <gtest/gtest.h>

#include <locale>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// Every row to RE2, from its first search.
EngineOptions Re2EveryRow() {
  EngineOptions options;
  options.allow_loops = false;
  options.re2_min_row = 0;
  options.pcre2_start_limit_before_re2 = 0;
  return options;
}

struct Configured {
  Configured(const std::string& pattern, bool icase, const std::string& format,
             const EngineOptions& options,
             const std::locale& locale = std::locale())
      : read(ReadPattern(pattern, icase, locale)),
        format(format),
        choice(ChooseEngine(*read, ReplacementFormat(format), options)) {}

  std::string Rewrite(const std::string& text) const {
    std::string out;
    choice.engine().RewriteInto(text, &out);
    return out;
  }
  std::string Expected(const std::string& text) const {
    return std::regex_replace(text, read->regex, format);
  }

  std::unique_ptr<const ReadPatternResult> read;
  std::string format;
  EngineChoice choice;
};

struct RowCase {
  const char* pattern;
  bool icase;
  const char* text;
  const char* format;
};

// The walk's edges, as RE2 must reproduce them with std::regex's own
// order: empty matches and the retry after them, ^ and $ at the row's
// ends and after the walk has moved on, \b looking back before a search's
// start, folded case, bytes from 0x80 up, groups that take no part or are
// set in an earlier iteration of a repeat.
const RowCase kRowCases[] = {
    // Empty matches: the retry at the same place comes first.
    {"x*", false, "abxxc", "-"},
    {"a|", false, "baab", "[$&]"},
    {"(a?)", false, "aba", "<$1>"},
    {"a*?", false, "aab", "-"},
    {"(?:ab)?", false, "ababxab", "[$&]"},
    {"\\b", false, "ab cd", "|"},
    {"\\B", false, "ab cd", "|"},
    {"", false, "abc", "-"},
    // ^ holds at the row's start only, $ at its end only (not before a
    // final newline).
    {"^a", false, "aaa", "X"},
    {"^|a", false, "aaa", "X"},
    {"a$", false, "aa\na", "X"},
    {"^$", false, "", "E"},
    {"^\\s*|\\s*$", false, "  ab  ", "#"},
    {"(^a|b)+", false, "abab", "[$1]"},
    // \b after a match ends inside a word, and at the row's ends.
    {"\\ba", false, "a a aa ba", "X"},
    {"a\\b", false, "aa a ab", "X"},
    {"\\w+\\b", false, "one two", "<$&>"},
    // Case folded into the byte sets.
    {"[a-c]+", true, "ABCabcxyzCba", "<$&>"},
    {"hello", true, "HeLLo hello HELLO", "hi"},
    // Bytes from 0x80 up, one byte at a time.
    {"[\\x80-\\xff]+", false, "a\xe4\xc4" "b\xff", "<$&>"},
    {"[\xe4\xe5].", false, "\xe4\xe4\xe5x\xe4\n", "<$&>"},
    {"[^a]", false, "a\xe4" "a\x80", "-"},
    {".+", false, "ab\rcd\nef\xe4", "<$&>"},
    // Alternatives that begin alike with such bytes, which RE2 factors out
    // (UTF-8 text: every byte of a Cyrillic letter is at or above 0x80),
    // anchored or not, in a group or not.
    {"(?:\xe9t|\xe9s)", false, "\xe9t \xe9s \xe9x", "<$&>"},
    {"\xe9|\xe9", false, "a\xe9\xe9", "-"},
    {"^(?:a\xe9t|a\xe9s)", false, "a\xe9s a\xe9t", "<$&>"},
    {"(\xd0\xa8\xd0\xb5 \xd0\xa5|\xd0\xa8\xd0\xb5 \xd0\x92)(\\w*)",
     false, "x \xd0\xa8\xd0\xb5 \xd0\x92on \xd0\xa8\xd0\xb5 \xd0\xa5ol",
     "[$2|$1]"},
    // Groups: unset, and kept from an earlier iteration of a repeat as
    // std::regex keeps them.
    {"(a)|b", false, "ab", "[$1]"},
    {"(?:(a)|b)+", false, "ab xab ba", "[$1]"},
    {"(?:(a)|(b))+", false, "aba", "[$1|$2]"},
    {"((a)|(b))*c", false, "abc bac c", "[$1,$2,$3]"},
    {"(a|b)*", false, "abba", "<$1>"},
    {"(\\w+)@(\\w+)\\.com", false, "me@x.com, you@y.com.", "$2:$1"},
    {"(a)(b)?(c)?(d)?(e)?(f)?(g)?(h)?(i)?(j)?(k)?(l)", false, "abl acl",
     "$12$11$1"},
    // Prefix and suffix, lazy and counted repeats, never-matching pieces.
    {"b", false, "abcbd", "[$`|$']"},
    {"a{2,3}?", false, "aaaaaaa", "<$&>"},
    {"(?:a{2}){1,2}", false, "aaaaa", "<$&>"},
    {"ab{0}c", false, "ac abc", "X"},
    {"a(b){0}c", false, "ac", "[$1]"},
    {"[^\\s\\S]|b", false, "abc", "X"},
    {"(.+?)\\.(jpg|png)$", false, "a.png b.jpg", "$2"},
    // A leading repeat: starts tried anchored, at the search's start and
    // after each line end; empty matches and their retries among them.
    {".*=.*", false, "a=b\nc\nd=e\r=\n", "[$&]"},
    {"(.+?)@(\\w+)", false, "me@x\nyou@y z@", "$2:$1"},
    {".*", false, "ab\ncd\n\r", "<$&>"},
    {"(.*)\\b(c)", false, "ab c\nc", "[$1|$2]"},
    {"[^\\n]*x$", false, "ax\nbx", "-"},
};

TEST(Re2RewriterTest, RowsOnRe2MatchStdRegex) {
  for (const RowCase& c : kRowCases) {
    const Configured configured(c.pattern, c.icase, c.format, Re2EveryRow());
    ASSERT_TRUE(configured.choice.re2_long_rows())
        << c.pattern << ": " << configured.choice.why_not_re2();
    EXPECT_EQ(configured.Rewrite(c.text), configured.Expected(c.text))
        << c.pattern << " on " << c.text;
  }
}

// The same cases on long rows as the default choice walks them: PCRE2
// first, RE2 for the rest of the row after a search that needs more than a
// start's limit.
TEST(Re2RewriterTest, LongRowsMatchStdRegex) {
  EngineOptions options;
  options.allow_loops = false;
  for (const RowCase& c : kRowCases) {
    const Configured configured(c.pattern, c.icase, c.format, options);
    ASSERT_TRUE(configured.choice.re2_long_rows()) << c.pattern;
    std::string text;
    while (text.size() < kRe2MinRowLength) text += std::string(c.text) + " ";
    EXPECT_EQ(configured.Rewrite(text), configured.Expected(text))
        << c.pattern;
  }
}

// The hand-over from PCRE2 to RE2 part way through a row: matches PCRE2
// finds within its limit, then a search that costs it a step per byte of
// the rest of the row, then matches again that RE2 finds.
TEST(Re2RewriterTest, HandOverPartWayThroughARowKeepsTheWalk) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(i) + " ";
  text += "x";
  for (int i = 0; i < 200; ++i) text += std::to_string(i) + "-";
  text += "y";
  for (const char* pattern : {"\\d+|x.*?y(?:z|$)", "(\\d)+|x(.*?)y$|$"}) {
    for (std::uint32_t limit : {1u, 16u, kPcre2StartLimitOnLongRows}) {
      EngineOptions options;
      options.allow_loops = false;
      options.re2_min_row = 0;
      options.pcre2_start_limit_before_re2 = limit;
      const Configured configured(pattern, false, "<$1>", options);
      ASSERT_TRUE(configured.choice.re2_long_rows()) << pattern;
      EXPECT_EQ(configured.Rewrite(text), configured.Expected(text))
          << pattern << " with limit " << limit;
    }
  }
}

// Where PCRE2 tries every position, a search that finds nothing within
// kRe2SparseSpan starts hands the row over there (PCRE2's offset limit):
// a first match far into the row, none at all, matches again after the
// hand-over, and empty matches whose retries PCRE2's anchored program
// answers after the hand-over, with the limit lifted from the thread's
// match context.
TEST(Re2RewriterTest, SearchesWithoutAMatchNearTheirStartHandOver) {
  const std::string far(3 * kRe2SparseSpan, ' ');
  std::string words;
  for (int i = 0; i < 100; ++i) words += "ab word bb ";
  const struct {
    const char* pattern;
    std::string text;
  } kCases[] = {
      {".{2,4}(word|bb)", far + words},
      {".{2,4}(word|bb)", far + "ab" + far + far},
      {"(a|b)*\\b", far + words},
      {"(?:a|b)+ (w)", far + words + far + "ab w"},
      {"(?:a|b)+ (w)", words + far + far + far + "ab w"},
      // Each start reads to the row's end and gives it back: a search
      // that PCRE2's start optimisations would have run to the end.
      {"(?:[^)]*\\)(.*)\\()? *([\\d.a-z]*\\d) *(.+)", far + words},
      {"(?:[^)]*\\)(.*)\\()? *([\\d.a-z]*\\d) *(.+)", far + words + "7 z"},
  };
  EngineOptions options;
  options.allow_loops = false;
  for (const auto& c : kCases) {
    const Configured configured(c.pattern, false, "<$1>", options);
    ASSERT_TRUE(configured.choice.re2_long_rows()) << c.pattern;
    ASSERT_GE(c.text.size(), kRe2MinRowLength);
    EXPECT_EQ(configured.Rewrite(c.text), configured.Expected(c.text))
        << c.pattern;
    // The thread's next row on PCRE2 alone, its anchored program included.
    const std::string row = "ab ab";
    EXPECT_EQ(configured.Rewrite(row), configured.Expected(row)) << c.pattern;
  }
}

// Counts above RE2's limit of 1000 reach RE2 split into repeats of at
// most 1000 (see the translator's tests), whether it walks a row from its
// first search or takes it over from PCRE2; where every match is long, a
// long row goes to RE2 at once, as PCRE2 reads that far at each start. A
// count over a group is still RE2's to refuse, and a split count whose
// program grows large is left to PCRE2 and the matcher.
TEST(Re2RewriterTest, CountsAboveAThousand) {
  std::string runs;
  while (runs.size() < 5000) runs += std::string(700, 'a') + "b" + "ab" + "c";
  std::string spaced;
  while (spaced.size() < 5000) spaced += std::string(1300, 'a') + "c ";
  std::string dense;  // where greedy and lazy counts end apart
  while (dense.size() < 5000) dense += "abcab";
  const struct {
    const char* pattern;
    bool re2_reads;
  } kCases[] = {
      {"[ab]{1001}c", true},         {"[abc]{1100,}?c", true},
      {"[a-c]{1001,1030}?c", true},  {"a{1001,}", true},
      {"[ab]{300,1000}c", true},     {"(?:ab|a){1001}", false},
      {"[ab]{1200,2500}c", false},   {"(a){1001}", false},
  };
  EngineOptions by_default;
  by_default.allow_loops = false;
  for (const auto& c : kCases) {
    for (const EngineOptions& options : {Re2EveryRow(), by_default}) {
      const Configured configured(c.pattern, false, "<$&>", options);
      if (options.re2_min_row == 0) {
        EXPECT_EQ(configured.choice.re2_long_rows(), c.re2_reads) << c.pattern;
      }
      for (const std::string& text : {runs, spaced, dense}) {
        // Rows too long to print where they differ.
        EXPECT_TRUE(configured.Rewrite(text) == configured.Expected(text))
            << c.pattern << " on a row of " << text.size() << " bytes";
      }
    }
  }
}

// On RE2, the literal every match contains is looked for before each
// search: rows that lack it, rows where it comes only after a long
// stretch, a literal at a fixed distance from the match start (which
// names the starts) and one at none, matches on both sides of the gap.
TEST(Re2RewriterTest, RequiredLiteralGoesBeforeRe2) {
  std::string gap;
  while (gap.size() < 2 * kRe2MinRowLength) gap += "x1 yy2 ";
  const struct {
    const char* pattern;
    std::string text;
  } kCases[] = {
      {"(\\w+)@(\\w+)", gap},
      {"(\\w+)@(\\w+)", gap + "me@there " + gap + "you@here"},
      {"(?:x|y)(\\d+)=", gap + "x12=" + gap + "y3= x4"},
      {"(?:x|y)(\\d+)=", "y7=" + gap},
      {"[a-c]*(q)", gap + "abq" + gap},
      {"\\b(yy|x)(2|1) ", gap},
  };
  EngineOptions options;
  options.allow_loops = false;
  for (const auto& c : kCases) {
    for (std::uint32_t limit : {0u, kPcre2StartLimitOnLongRows}) {
      options.pcre2_start_limit_before_re2 = limit;
      const Configured configured(c.pattern, false, "<$1>", options);
      ASSERT_TRUE(configured.choice.re2_long_rows()) << c.pattern;
      EXPECT_EQ(configured.Rewrite(c.text), configured.Expected(c.text))
          << c.pattern << " with limit " << limit;
    }
  }
}

// A leading repeat's starts tried anchored, on rows where they fail
// densely (short lines without a match) and the walk goes back to RE2's
// unanchored search part way through the row.
TEST(Re2RewriterTest, DenselyFailingStartsGoBackToTheUnanchoredSearch) {
  std::string text = "k=v\n";
  for (int i = 0; i < 200; ++i) text += i % 7 == 0 ? "a=b\n" : "\n-\n";
  text += "me@there\n\n";
  for (const char* pattern : {".*=.*", "(.+)@(\\w+)", ".+"}) {
    const Configured configured(pattern, false, "<$&|$1>", Re2EveryRow());
    ASSERT_TRUE(configured.choice.re2_long_rows()) << pattern;
    EXPECT_EQ(configured.Rewrite(text), configured.Expected(text))
        << pattern;
  }
}

// The shapes that cost a backtracking search work at every start, on rows
// longer than std::regex gets through in reasonable time: checked against
// std::regex_replace on a short row of the same shape, and on the long row
// against the engines the pattern had without RE2.
TEST(Re2RewriterTest, LongRowsOfBacktrackingShapes) {
  struct Shape {
    const char* pattern;
    const char* piece;
    const char* tail;
  };
  const Shape shapes[] = {
      {R"(.*\.(html|jsp|tpl|vm|htm|asp|aspx|php)$)", "app/views/home.html ",
       "a.php"},
      {R"(.+-test\.(js|jsx)$)", "src/util-test.js ", ""},
      {R"((.+?).(jpg|jpeg|png|gif|webp)$)", "img/photo.jpg ", "x.gif"},
      {R"(^(.+?)\((.+)\)$)", "call(a, b) x ", ""},
      {R"(^<.*@.*>$)", "<user@example.com> ", ""},
      {R"(file:\/\/.*(\.html$|\.htm$))", "file:///home/a.html ", ".htm"},
      {R"(^(\s*[\r\n])+|([\r\n]\s*)+$)", "line of text\n\n  \nmore",
       "\n\n"},
      // PCRE2 tries every position in turn: after a stretch without a
      // match the rest of the row goes to RE2.
      {R"(.{2,4}(Tom|Sawyer|Huckleberry|Finn))",
       "and so the raft drifted on down the river, past towns and woods and "
       "sandbars, through fog and rain and sun, for days on end while the "
       "two of them talked of ghosts and kings and of what they would do "
       "with the money once they came to the end of it; said Tom to Huck "
       "Finn, ",
       "Sawyer"},
  };
  EngineOptions with_re2;
  with_re2.allow_loops = false;
  EngineOptions without_re2 = with_re2;
  without_re2.re2_min_row = EngineOptions::kNoRe2;
  for (const Shape& s : shapes) {
    const Configured configured(s.pattern, false, "[$1]", with_re2);
    const Configured before(s.pattern, false, "[$1]", without_re2);
    ASSERT_TRUE(configured.choice.re2_long_rows()) << s.pattern;
    std::string short_row;
    for (int i = 0; i < 8; ++i) short_row += s.piece;
    short_row += s.tail;
    EXPECT_EQ(configured.Rewrite(short_row), configured.Expected(short_row))
        << s.pattern;
    std::string long_row;
    while (long_row.size() < (std::size_t{256} << 10)) long_row += s.piece;
    long_row += s.tail;
    EXPECT_EQ(configured.Rewrite(long_row), before.Rewrite(long_row))
        << s.pattern;
  }
}

// Short rows whose search costs PCRE2 more than kPcre2StartLimitOnShortRows
// at some start (nested repeats that fail, which PCRE2 walks in time
// exponential in the a's) are rewritten by RE2 from their first search,
// or, where RE2 refuses the pattern, by the engines behind PCRE2; those
// that hold no match at all are told so by RE2's automaton first, which
// sees the row's start as the walk's first search does (^, \b).
TEST(Re2RewriterTest, ShortRowsCostlyToPcre2MoveOn) {
  EngineOptions defaults;
  defaults.allow_loops = false;
  const RowCase cases[] = {
      {"(a+)*[b-z]", false, "aaaaaaaaaaaaaaaaaa", "<$&>"},
      {"(a+)*[b-z]", false, "aaaaaaaaaaaaaaaaaab aaac", "<$1>"},
      {"(x+x+)+y", false, "xxxxxxxxxxxxxxxxxx xxy", "[$1]"},
      {"^(\\w+\\s?)*$", false, "an aardvark ate all the ants!", "[$1]"},
      {"(a+)*b|a{1001}", false, "aaaaaaaaaaaaaaaa", "<$&>"},  // RE2 refuses
      {"^(a+)+$", false, "aaaaaaaaaaaaaaaaaa", "<$1>"},
      {"^(a+)+$", false, "aaaaaaaaaaaaaaaaab", "<$1>"},
      {"\\b(a+)+\\b", false, "xaaaaaaaaaaaaaaaaa!", "<$1>"},
      {"(\\w+\\s?)*:", false, "key value: more words here", "[$1]"},
  };
  for (const RowCase& c : cases) {
    const Configured configured(c.pattern, c.icase, c.format, defaults);
    ASSERT_TRUE(configured.choice.re2_long_rows()) << c.pattern;
    EXPECT_EQ(configured.Rewrite(c.text), configured.Expected(c.text))
        << c.pattern << " on " << c.text;
  }
}

TEST(Re2RewriterTest, WhatRe2Serves) {
  struct Case {
    const char* pattern;
    bool served;
  };
  const Case cases[] = {
      {"(a+)b", true},
      {"\\bcolou?r\\b", true},
      {"(a)\\1", false},         // a backreference
      {"[a-z]+(?=\\d)", false},  // a lookahead
      {"(?!a)b", false},
      {"(a|)*b", false},      // not on PCRE2 to begin with
      {"a{1001}", true},      // split into counts RE2 takes
      {"(a){1001}", false},   // beyond RE2's counts: refused when compiled
      {"(?:a{40}){40}", false},
      // Alternatives that begin with the same character at or above 0x80,
      // which RE2 factors out.
      {"(?:\xe9t|\xe9s)", true},
      {"[\xe8\xe9]t|[\xe8\xe9]s", true},
  };
  for (const Case& c : cases) {
    const Configured configured(c.pattern, false, "x", Re2EveryRow());
    EXPECT_EQ(configured.choice.re2_long_rows(), c.served)
        << c.pattern << ": " << configured.choice.why_not_re2();
    // Refused or not, every row is std::regex's.
    const std::string text = "xaab ab" + std::string(1100, 'a') + "b";
    EXPECT_EQ(configured.Rewrite(text), configured.Expected(text))
        << c.pattern;
  }
}

// Under Latin-1 the word characters include 0xE4: \b is not RE2's there
// (nor PCRE2's), so such patterns stay off RE2; a pattern without \b still
// reads the locale's classes and folding through its byte sets.
TEST(Re2RewriterTest, LocaleDecidesWhatRe2Serves) {
  const auto installed =
      testing_support::InstalledLocale(testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const std::string text = "x\xe4x \xe4\xc4 a\xe4" "b \xc4\xe4";
  {
    const Configured word("\\b\\w", false, "<$&>", Re2EveryRow(), *installed);
    EXPECT_FALSE(word.choice.re2_long_rows());
  }
  for (const char* pattern : {"\\w+", "[[:alpha:]]+", "\xe4+"}) {
    const Configured configured(pattern, true, "<$&>", Re2EveryRow(),
                                *installed);
    ASSERT_TRUE(configured.choice.re2_long_rows()) << pattern;
    EXPECT_EQ(configured.Rewrite(text), configured.Expected(text)) << pattern;
  }
}

// One engine, many threads, each row long: RE2 is compiled by the first
// row that needs it, whichever thread that is.
TEST(Re2RewriterTest, ThreadsShareOneEngine) {
  EngineOptions options;
  options.allow_loops = false;
  const Configured configured("(\\w+)@(\\w+)\\.(com|org)", false, "$2:$1",
                              options);
  std::string text;
  while (text.size() < 64 * 1024) text += "mail me@example.com or x@y.org; ";
  text += "a(b)c";
  const std::string expected = configured.Expected(text);
  std::vector<std::thread> threads;
  std::vector<int> right(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) right[t] += configured.Rewrite(text) == expected;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(right[t], 8) << "thread " << t;
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
