#include "fg/custom_ops/regex_replace/engines/pcre2/ecma_translator.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

const std::locale& CLocale() {
  static const std::locale locale = std::locale::classic();
  return locale;
}

// A pattern's PCRE2 translation under "C", or the translator's reason not to.
struct Translation {
  bool ok = false;
  Pcre2Pattern out;
  std::string why_not;
};

Translation Translate(const std::string& pattern, bool icase,
                      const std::locale& locale = CLocale()) {
  Translation t;
  t.ok = TranslateEcmaToPcre2(pattern, icase, locale, &t.out, &t.why_not);
  return t;
}

struct Accepted {
  std::string pattern;
  bool icase;
  std::string pcre2;
};

void PrintTo(const Accepted& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern) << (c.icase ? " icase" : "");
}

class AcceptedPatternTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedPatternTest, TranslatesToExplicitPcre2) {
  const Accepted& c = GetParam();
  const Translation t = Translate(c.pattern, c.icase);
  ASSERT_TRUE(t.ok) << t.why_not;
  EXPECT_EQ(t.out.text, c.pcre2);
}

const std::string kSpace = "[\\x{09}-\\x{0d}\\x{20}]";
const std::string kNotNewline = "[^\\x{0a}\\x{0d}]";

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedPatternTest,
    ::testing::Values(
        Accepted{"abc", false, "abc"}, Accepted{"", false, ""},
        Accepted{"a.c", false, "a" + kNotNewline + "c"},
        Accepted{"[^0-9]+", false, "[^0-9]+"},
        Accepted{"\\s+", false, kSpace + "+"},
        Accepted{"^\\s+|\\s+$", false, "^" + kSpace + "+|" + kSpace + "+\\z"},
        Accepted{"(\\d{4})-(\\d{2})", false, "([0-9]{4})\\x{2d}([0-9]{2})"},
        // Neighbouring one-character alternatives become one class.
        Accepted{"(?:a|b)*", false, "[ab]*"},
        Accepted{"(?:a|b|cd|e)", false, "[ab]|cd|e"},
        Accepted{"colou?r", true, "[Cc][Oo][Ll][Oo][Uu]?[Rr]"},
        // Bytes at or above 0x80 do not fold.
        Accepted{"\xe9", true, "\\x{e9}"},
        Accepted{"(a)\\1", true, "([Aa])(?i:\\g{1})"},
        Accepted{"(a)\\1", false, "(a)\\g{1}"},
        Accepted{"(?=ab)a", false, "(?=ab)a"},
        Accepted{"(?!a$)b", false, "(?!a\\z)b"},
        Accepted{"x{0}y", false, "(?:(?!)(?:x))?y"},
        Accepted{"(?:a|^){0}b", false, "(?:(?!)(?:a|^))?b"},
        Accepted{"a{2,}b{2,3}?c{0,1}", false, "a{2,}b{2,3}?c?"},
        Accepted{"a*?b+?", false, "a*?b+?"}, Accepted{"a+*", false, "(?:a+)*"},
        Accepted{"[]", false, "(?:(?!))"},
        Accepted{"[^]", false, "[\\x{00}-\\x{ff}]"},
        // libstdc++ keeps the low byte of \uHHHH, takes \cX as X, has no
        // octal escapes and reads \b inside brackets as backspace.
        Accepted{"\\u0141\\cJ\\01", false, "AJ\\x{00}1"},
        Accepted{"[\\b]", false, "\\x{08}"},
        Accepted{"[a-]", false, "[\\x{2d}a]"},
        Accepted{"[-a]", false, "[\\x{2d}a]"},
        Accepted{"[a-c-e]", false, "[\\x{2d}a-ce]"},
        // Ranges compare signed chars: \x80-\xff lies below 0.
        Accepted{"[\\x80-\\x00]", false, "[^\\x{01}-\\x{7f}]"},
        Accepted{"[[:upper:]]", true, "[A-Za-z]"},
        Accepted{"\\w\\b\\B", false, "[0-9A-Z\\x{5f}a-z]\\b\\B"},
        Accepted{"\\D", false, "[^0-9]"}, Accepted{"[\\D]", false, "[^0-9]"},
        Accepted{"]}", false, "\\x{5d}\\x{7d}"}));

struct Refused {
  std::string pattern;
  std::string reason;
};

void PrintTo(const Refused& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern);
}

class RefusedPatternTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedPatternTest, StaysOnStdRegex) {
  const Refused& c = GetParam();
  const Translation t = Translate(c.pattern, false);
  EXPECT_FALSE(t.ok);
  EXPECT_NE(t.why_not.find(c.reason), std::string::npos) << t.why_not;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPatternTest,
    ::testing::Values(Refused{"(?:a|)*", "unbounded repetition"},
                      Refused{"(a*)+", "unbounded repetition"},
                      Refused{"(?:a?){2,}", "unbounded repetition"},
                      Refused{"(?:\\b)*", "unbounded repetition"},
                      Refused{"(a)(?:\\1)*", "unbounded repetition"},
                      Refused{"(?=(a))a", "group inside a lookahead"},
                      Refused{"(?=^a)a", "inside a lookahead"},
                      Refused{"(?!\\ba)a", "inside a lookahead"},
                      Refused{"(?=a*)b", "lookahead that can match empty"},
                      Refused{"(a)(?=\\1)", "lookahead that can match empty"},
                      Refused{"(?!)", "lookahead that can match empty"},
                      // Patterns std::regex rejects do not parse either.
                      Refused{"(", "unbalanced"},
                      Refused{"a{2,1}", "bad interval"},
                      Refused{"[b-a]", "invalid range"},
                      Refused{"\\1(a)", "back-reference"},
                      Refused{"(a\\1)", "back-reference"},
                      Refused{"[[:nope:]]", "character class"}));

// Texts without '\n' and '\r' get a translation where a greedy unbounded
// run of a set that lacks only those, right before $, is a possessive \C
// run; where the pattern has none, no such translation.
struct LineFree {
  std::string pattern;
  std::string line_free_text;
};

void PrintTo(const LineFree& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern);
}

class LineFreeTranslationTest : public ::testing::TestWithParam<LineFree> {};

TEST_P(LineFreeTranslationTest, WritesTheRunBeforeTheEndAsAnyByte) {
  const LineFree& c = GetParam();
  const Translation t = Translate(c.pattern, false);
  ASSERT_TRUE(t.ok) << t.why_not;
  EXPECT_EQ(t.out.line_free_text, c.line_free_text)
      << "PCRE2 text " << t.out.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineFreeTranslationTest,
    ::testing::Values(
        LineFree{"^(ab+).*$", "^(ab+)\\C*+\\z"},
        LineFree{"^(.+)$", "^(\\C++)\\z"},
        LineFree{"(?=.{2,}$)a", "(?=\\C{2,}+\\z)a"},
        LineFree{"[^\\n]*$|x[\\s\\S]*$", "\\C*+\\z|x\\C*+\\z"},
        // Only the run right before $ changes.
        LineFree{".*.*$", kNotNewline + "*\\C*+\\z"},
        // No greedy unbounded run of such a set right before $.
        LineFree{".*.*=.*", ""}, LineFree{"a.*?$", ""},
        LineFree{"a.{2,5}$", ""}, LineFree{"(a.*)$", ""},
        LineFree{"[^\\n\\t]*$", ""}, LineFree{"\\s*$", ""}));

// RE2 takes no count above 1000: for it, the turns a larger count must
// take are written as a sequence of repeats that walk the same paths;
// where the body holds a group, more than 1000 turns are optional, or no
// count is that large, RE2 is given the text as it stands (re2_text
// empty).
struct ForRe2 {
  std::string pattern;
  std::string re2_text;
};

void PrintTo(const ForRe2& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern);
}

class Re2TextTest : public ::testing::TestWithParam<ForRe2> {};

TEST_P(Re2TextTest, SplitsCountsAboveRe2sLimit) {
  const ForRe2& c = GetParam();
  const Translation t = Translate(c.pattern, false);
  ASSERT_TRUE(t.ok) << t.why_not;
  EXPECT_EQ(t.out.re2_text, c.re2_text) << "PCRE2 text " << t.out.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Re2TextTest,
    ::testing::Values(
        ForRe2{"[ab]{2500}c", "[ab]{1000}[ab]{1000}[ab]{500}c"},
        ForRe2{"x{1001,}", "x{1000}x{1}x*"},
        ForRe2{"x{1001,}?", "x{1000}x{1}x*?"},
        ForRe2{"x{1001,1030}?y", "x{1000}x{1}x{0,29}?y"},
        ForRe2{"(?:ab|c){1200,1700}",
               "(?:ab|c){1000}(?:ab|c){200}(?:ab|c){0,500}"},
        // Written as they stand.
        ForRe2{"x{0,1001}", ""}, ForRe2{"x{999,2500}?y", ""},
        ForRe2{"(?:ab|c){0,1001}", ""}, ForRe2{"(a){1001}", ""},
        ForRe2{"(?:(a)b){1001}", ""}, ForRe2{"x{1000}", ""},
        ForRe2{"(?:x{1000}){2}", ""}));

// PCRE2 10.42's start-of-match optimisations are trusted only for a PCRE2
// text without lookaheads and without '|' inside a group, whatever in the
// source pattern put them there.
struct StartOptimisation {
  std::string pattern;
  bool icase;
  bool safe;
};

void PrintTo(const StartOptimisation& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.pattern) << (c.icase ? " icase" : "");
}

class StartOptimisationTest
    : public ::testing::TestWithParam<StartOptimisation> {};

TEST_P(StartOptimisationTest, SafeOnlyWithoutLookaheadOrGroupAlternation) {
  const StartOptimisation& c = GetParam();
  const Translation t = Translate(c.pattern, c.icase);
  ASSERT_TRUE(t.ok) << t.why_not;
  EXPECT_EQ(t.out.start_optimisation_safe, c.safe)
      << "PCRE2 text " << t.out.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartOptimisationTest,
    ::testing::Values(
        StartOptimisation{"abc", false, true},
        StartOptimisation{"", false, true},
        StartOptimisation{"(\\d{4})-(\\d{2})", false, true},
        StartOptimisation{"\\bcolou?r\\b", true, true},
        StartOptimisation{"^https?://([^/:?#]+).*$", false, true},
        // Alternation outside every group.
        StartOptimisation{"^\\s+|\\s+$", false, true},
        StartOptimisation{"a|b(c)|", false, true},
        // A group around a whole pattern's alternation is not emitted.
        StartOptimisation{"(?:a|b|cd|e)", false, true},
        // One-character alternatives merged into a class leave no '|'.
        StartOptimisation{"(?:a|b)*", false, true},
        StartOptimisation{"(a|b)c", false, true},
        // The group the translation adds around a case-folded backreference.
        StartOptimisation{"(a)\\1", true, true},
        StartOptimisation{"a+*", false, true},
        // Alternation inside a group, capturing or not.
        StartOptimisation{"(a|)b*a", false, false},
        StartOptimisation{"(.|)b*.", false, false},
        StartOptimisation{"x(?:a|bc)", false, false},
        StartOptimisation{"(ab|c)", false, false},
        StartOptimisation{"a|(b|cd)", false, false},
        StartOptimisation{"((a)|b)", false, false},
        StartOptimisation{"(?:a|bc)+", false, false},
        // Lookaheads, written or added by the translation ({0} and the
        // empty class become (?!)).
        StartOptimisation{"(?=a)b?a", false, false},
        StartOptimisation{"(?!a$)b", false, false},
        StartOptimisation{"x{0}y", false, false},
        StartOptimisation{"(?:a|^){0}b", false, false},
        StartOptimisation{"[]a", false, false}));

// Classes reach PCRE2 as byte sets under any locale; \b and case-folded
// backreferences use PCRE2's own "C" tables, so they are refused where the
// locale's word characters or case folding differ from those.
TEST(TranslatorLocaleTest, LeansOnPcre2TablesOnlyWhereTheLocaleAgrees) {
  // A locale with a replaced facet has no name of its own ("*"), but the
  // classic tables.
  const std::locale custom(std::locale::classic(), new std::ctype<char>);
  ASSERT_NE(custom.name(), "C");
  EXPECT_TRUE(Translate("\\bab", true, custom).ok);
  EXPECT_TRUE(Translate("(a)\\1", true, custom).ok);

  const auto installed = testing_support::InstalledLocale(
      testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const std::locale& latin1 = *installed;
  const Translation word = Translate("\\bab", false, latin1);
  EXPECT_FALSE(word.ok);
  EXPECT_NE(word.why_not.find("word boundary"), std::string::npos);
  const Translation folded = Translate("(a)\\1", true, latin1);
  EXPECT_FALSE(folded.ok);
  EXPECT_NE(folded.why_not.find("backreference"), std::string::npos);
  EXPECT_TRUE(Translate("(a)\\1", false, latin1).ok);
  // The class itself carries the locale: 0xE4 is a letter there.
  const Translation alpha = Translate("[[:alpha:]]", false, latin1);
  ASSERT_TRUE(alpha.ok) << alpha.why_not;
  EXPECT_NE(alpha.out.text.find("\\x{d8}-\\x{f6}"), std::string::npos)
      << alpha.out.text;
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
