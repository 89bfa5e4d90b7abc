// The facts worked out once per configuration: the bytes a match can begin
// with, whether it may be empty or must begin at ^, the locale's word
// characters, and the required literal every engine is handed.
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

ByteSet BytesOf(const std::string& bytes) {
  ByteSet set;
  for (const char c : bytes) set.Add(static_cast<unsigned char>(c));
  return set;
}

struct StartCase {
  const char* pattern;
  bool icase;
  // The bytes a match can begin with; null for every byte.
  const char* start;
};

// Items that consume nothing pass the first byte on to what follows; an
// item that may be skipped adds what follows; a pattern that can match
// the empty text, or whose first item is a backreference, may begin
// anywhere.
const StartCase kStartCases[] = {
    {"abc", false, "a"},
    {"abc", true, "aA"},
    {"[x-z]+q", false, "xyz"},
    {"a?b", false, "ab"},
    {"(?:a|bc)d", false, "ab"},
    {"(a*)(b{0}|c)d", false, "acd"},
    {"^\\bfoo$", false, "f"},
    {"(?=x)y", false, "y"},
    {"(cat|dog)s?", false, "cd"},
    {"a{0,3}", false, nullptr},
    {"a|", false, nullptr},
    {"(a)\\1", false, "a"},
    {"(a)?\\1b", false, nullptr},
    {"\\b", false, nullptr},
};

TEST(PatternFactsTest, StartBytesAreTheBytesAMatchCanBeginWith) {
  for (const StartCase& c : kStartCases) {
    const auto read =
        ReadParsedPatternOrNull(c.pattern, c.icase, std::locale::classic());
    ASSERT_NE(read, nullptr) << c.pattern;
    const PatternFacts facts(*read->parsed, read->text, c.icase,
                             read->regex.getloc());
    const ByteSet expected =
        c.start == nullptr ? ByteSet().Complement() : BytesOf(c.start);
    EXPECT_EQ(facts.start_bytes(), expected) << c.pattern;
  }
}

struct EmptyAndLineBeginCase {
  const char* pattern;
  bool may_match_empty;
  bool starts_at_line_begin;
};

// A match may be empty where some way through the pattern consumes
// nothing (a backreference may read nothing). Every match begins at ^ where
// every way passes ^ before its first byte: items that consume nothing may
// stand before it, an optional item may not unless it begins at ^ too, and
// a ^ inside a lookahead's body does not count.
const EmptyAndLineBeginCase kEmptyAndLineBeginCases[] = {
    {"^abc", false, true},       {"^", true, true},
    {"^\\s*", true, true},       {"\\b^a", false, true},
    {"(?:^a|^b)c", false, true}, {"(?:^a)?^b", false, true},
    {"(?:^)+a", false, true},    {"a{0}^b", false, true},
    {"(?=a)^a", false, true},    {"(?:^)*a", false, false},
    {"(?:^|x)a", false, false},  {"(?:^|)a", false, false},
    {"(?=^)a", false, false},    {"a^", false, false},
    {"(a)?^\\1", true, false},   {"(a)?\\1b", false, false},
    {"(a)\\1", false, false},    {"x*", true, false},
    {"\\b", true, false},
};

TEST(PatternFactsTest, SayWhetherAMatchMayBeEmptyAndMustBeginAtCaret) {
  for (const EmptyAndLineBeginCase& c : kEmptyAndLineBeginCases) {
    const auto read =
        ReadParsedPatternOrNull(c.pattern, false, std::locale::classic());
    ASSERT_NE(read, nullptr) << c.pattern;
    const PatternFacts facts(*read->parsed, read->text, false,
                             read->regex.getloc());
    EXPECT_EQ(facts.may_match_empty(), c.may_match_empty) << c.pattern;
    EXPECT_EQ(facts.starts_at_line_begin(), c.starts_at_line_begin)
        << c.pattern;
  }
}

// \b tests the regex locale's word characters, not "C"'s and not the
// global locale's.
TEST(PatternFactsTest, WordCharactersAreTheRegexLocales) {
  const std::optional<std::locale> latin1 =
      testing_support::InstalledLocale(testing_support::kLatin1);
  if (!latin1) GTEST_SKIP() << "no " << testing_support::kLatin1;
  for (const bool icase : {false, true}) {
    const auto c_read = ReadParsedPatternOrNull("\\bx", icase,
                                                std::locale::classic());
    const auto l_read = ReadParsedPatternOrNull("\\bx", icase, *latin1);
    ASSERT_NE(c_read, nullptr);
    ASSERT_NE(l_read, nullptr);
    const PatternFacts c_facts(*c_read->parsed, c_read->text, icase,
                               c_read->regex.getloc());
    const PatternFacts l_facts(*l_read->parsed, l_read->text, icase,
                               l_read->regex.getloc());
    EXPECT_TRUE(c_facts.word_characters().Contains('_'));
    EXPECT_TRUE(c_facts.word_characters().Contains('7'));
    EXPECT_FALSE(c_facts.word_characters().Contains(0xE4));
    EXPECT_TRUE(l_facts.word_characters().Contains(0xE4));  // a-umlaut
    EXPECT_FALSE(l_facts.word_characters().Contains(0xD7));  // times sign
    EXPECT_EQ(c_facts.word_characters().Count(), 63u);
  }
}

// What the facts hand the engines is what the pass over the tree finds,
// asked for once however many engines ask.
TEST(PatternFactsTest, RequiredLiteralIsFoundOnceForEveryEngine) {
  const auto read = ReadParsedPatternOrNull("(\\d{4})-(\\d{2})", false,
                                            std::locale::classic());
  ASSERT_NE(read, nullptr);
  const PatternFacts facts(*read->parsed, read->text, false,
                           read->regex.getloc());
  const std::optional<RequiredLiteral>& first = facts.required_literal();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(&facts.required_literal(), &first);
  EXPECT_EQ(first->sets.size(), 7u);
  EXPECT_EQ(first->distance, std::optional<std::size_t>(0));

  const auto empty = ReadParsedPatternOrNull("x*", false,
                                             std::locale::classic());
  ASSERT_NE(empty, nullptr);
  const PatternFacts none(*empty->parsed, empty->text, false,
                          empty->regex.getloc());
  EXPECT_FALSE(none.required_literal().has_value());
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
