// The literal every match must contain: what the pass claims for each
// construct, and above all what it must not claim (alternatives, optional
// and zero-count repeats, lookaheads, backreferences, empty matches).
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <locale>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "tests/support/installed_locale.h"
#include "tests/support/literal_at.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// A byte as itself when printable ASCII, else as \xNN.
std::string Describe(unsigned byte) {
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  return escaped;
}

// A set as its byte when it has one, else as [...] of its bytes, runs of
// three or more written as ranges.
std::string Describe(const ByteSet& set) {
  if (set.Count() == 1) return Describe(set.Single());
  std::string out = "[";
  for (unsigned b = 0; b < 256; ++b) {
    if (!set.Contains(b)) continue;
    unsigned end = b;
    while (end + 1 < 256 && set.Contains(end + 1)) ++end;
    out += Describe(b);
    if (end >= b + 2) {
      out += "-" + Describe(end);
      b = end;
    }
  }
  return out + "]";
}

// "none", or the literal's sets, then "@distance" or "@?" for a varying
// one, then "^" when every match starts at ^.
std::string Describe(const std::optional<RequiredLiteral>& literal) {
  if (!literal) return "none";
  std::string out;
  for (const ByteSet& set : literal->sets) out += Describe(set);
  out += literal->distance ? "@" + std::to_string(*literal->distance) : "@?";
  if (literal->at_text_begin) out += "^";
  return out;
}

std::string RequiredIn(const std::string& pattern, bool icase = false,
                       const std::locale& locale = std::locale::classic()) {
  ParsedPattern parsed;
  std::string why_not;
  EXPECT_TRUE(ParseEcmaPattern(pattern, icase, locale, &parsed, &why_not))
      << pattern << ": " << why_not;
  return Describe(FindRequiredLiteral(parsed.root));
}

struct Case {
  const char* pattern;
  bool icase;
  const char* required;
};

class RequiredLiteralTest : public ::testing::TestWithParam<Case> {};

TEST_P(RequiredLiteralTest, ClaimsOnlyWhatEveryMatchContains) {
  const Case& c = GetParam();
  EXPECT_EQ(RequiredIn(c.pattern, c.icase), c.required) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, RequiredLiteralTest,
    ::testing::Values(
        // The shapes the filter is for.
        Case{"(\\d{4})-(\\d{2})-(\\d{2})", false,
             "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]@0"},
        Case{"^https?://([^/:?#]+).*$", false, "http@0^"},
        Case{"\\bcolou?r\\b", true, "[Cc][Oo][Ll][Oo]@0"},
        Case{"ORD-(\\d+)", false, "ORD-[0-9]@0"},
        Case{"abc", false, "abc@0"},
        // Alternatives: only what every branch has, as a union of sets.
        Case{"a|b", false, "[ab]@0"},
        Case{"cat|dog", false, "[cd][ao][gt]@0"},
        Case{"xa|bx", false, "[bx][ax]@0"},
        Case{"(?:ab|c)z", false, "[bc]z@?"},
        Case{"(?:foo|barfoo)!", false, "foo!@?"},
        Case{"a|", false, "none"},
        // Optional and zero-count items require nothing and leave the
        // distance of what follows varying.
        Case{"(ab)?c", false, "c@?"},
        Case{"x*", false, "none"},
        Case{"x?y?", false, "none"},
        Case{"a{0}b", false, "b@0"},
        Case{"(?:abc){0,2}", false, "none"},
        Case{"a{2,3}b", false, "aa@0"},
        Case{"q{3}", false, "qqq@0"},
        Case{"x+y", false, "x@0"},
        Case{"[a-c]+@example\\.com", false, "@example.com@?"},
        // Lookaheads read text that is not the match's own; a negative one
        // requires nothing at all.
        Case{"(?=abc)", false, "none"},
        Case{"(?=abc)x", false, "x@0"},
        Case{"(?!x)y", false, "y@0"},
        Case{"\\w+(?=:)", false, "[0-9A-Z_a-z]@0"},
        // Backreferences may stand for any text, the empty one included.
        Case{"(a)\\1", false, "a@0"},
        Case{"(a*)\\1b", false, "b@?"},
        Case{"(?:(z)|y)\\1", false, "[yz]@0"},
        // Assertions take no room: ^ still anchors after them.
        Case{"\\b^x", false, "x@0^"},
        Case{"x^", false, "x@0"},
        Case{"(?:^a|^b)c", false, "[ab]c@0^"},
        Case{"(?:^a|b)c", false, "[ab]c@0"},
        // Long literals keep their rarest sixteen bytes.
        Case{"0123456789abcdefghij", false, "0123456789abcdef@0"},
        Case{"[^\\s\\S]", false, "[]@0"}));

// Where the literal's distance varies, the bounds claimed for it, checked
// against every match std::regex finds in texts made of the patterns'
// bytes: each has the literal somewhere within them.
struct BoundsCase {
  const char* pattern;
  const char* required;
  const char* bounds;  // "min-max", or "min-?" without an upper bound
  const char* longest;  // the longest a match spans, or "?"
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.pattern; }

std::string Bounds(const RequiredLiteral& literal) {
  return std::to_string(literal.min_distance) + "-" +
         (literal.max_distance ? std::to_string(*literal.max_distance) : "?");
}

bool LiesAt(const std::vector<ByteSet>& sets, const std::string& text,
            std::size_t at) {
  return testing_support::LiteralLiesAt(sets, text, at);
}

class DistanceBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(DistanceBoundsTest, HoldForEveryMatch) {
  const BoundsCase& c = GetParam();
  ParsedPattern parsed;
  std::string why_not;
  ASSERT_TRUE(ParseEcmaPattern(c.pattern, false, std::locale::classic(),
                               &parsed, &why_not))
      << why_not;
  const std::optional<RequiredLiteral> literal =
      FindRequiredLiteral(parsed.root);
  ASSERT_EQ(Describe(literal), c.required);
  EXPECT_EQ(Bounds(*literal), c.bounds);
  EXPECT_EQ(literal->max_match_length
                ? std::to_string(*literal->max_match_length)
                : std::string("?"),
            c.longest);
  const std::regex regex(c.pattern);
  std::mt19937 random(16);
  static const char* const kPieces[] = {
      "a", "b", "c", "f", "g", "i", "n", "o", "r", "x", "y",
      "z", "!", "@", " ", "\n", "ing", "foo", "ab", "bc", "xy", "a!"};
  std::size_t matches = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t length = random() % 40;
    while (text.size() < length) {
      text += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
    for (std::size_t start = 0; start < text.size(); ++start) {
      std::smatch match;
      auto flags = std::regex_constants::match_continuous;
      if (start > 0) flags |= std::regex_constants::match_prev_avail;
      if (!std::regex_search(text.cbegin() + start, text.cend(), match, regex,
                             flags)) {
        continue;
      }
      ++matches;
      if (literal->max_match_length) {
        ASSERT_LE(static_cast<std::size_t>(match.length(0)),
                  *literal->max_match_length)
            << "match at " << start << " in \"" << text << "\"";
      }
      const std::size_t last = std::min<std::size_t>(
          literal->max_distance.value_or(text.size()), text.size());
      bool found = false;
      for (std::size_t d = literal->min_distance; d <= last && !found; ++d) {
        found = LiesAt(literal->sets, text, start + d);
      }
      ASSERT_TRUE(found) << "match at " << start << " in \"" << text << "\"";
    }
  }
  EXPECT_GT(matches, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Varying, DistanceBoundsTest,
    ::testing::Values(
        BoundsCase{"\\s[a-z]{0,12}ing\\s", "ing[\\x09-\\x0d ]@?", "1-13",
                   "17"},
        BoundsCase{"(?:ab|c)z", "[bc]z@?", "0-1", "3"},
        BoundsCase{"(?:foo|barfoo)!", "foo!@?", "0-3", "7"},
        BoundsCase{"(ab)?c", "c@?", "0-2", "3"},
        BoundsCase{"[a-c]+@x", "@x@?", "1-?", "?"},
        BoundsCase{"(a*)\\1b", "b@?", "0-?", "?"},
        BoundsCase{".{0,3}(?:x|yy)z", "[xy]z@?", "0-4", "6"},
        BoundsCase{"a{0,4}(?=xy)x", "x@?", "0-4", "?"},
        BoundsCase{"(?:a|bc){1,3}!", "!@?", "1-6", "7"},
        BoundsCase{"(?:a{1,2}){2}!", "!@?", "2-4", "5"},
        BoundsCase{"\\b[a-z]{2,5}ing\\b", "ing@?", "2-5", "8"},
        BoundsCase{"(?:x|ab|)*?!z", "!z@?", "0-?", "?"}));

// Under icase and locales the sets are the tree's, computed for the regex's
// locale: in Latin-1 the case pair of a letter at or above 0x80 too.
TEST(RequiredLiteralLocaleTest, SetsComeFromTheRegexLocale) {
  const std::optional<std::locale> latin1 =
      testing_support::InstalledLocale(testing_support::kLatin1);
  if (!latin1) GTEST_SKIP() << testing_support::kLatin1 << " is not installed";
  EXPECT_EQ(RequiredIn("\xe4x", true, *latin1), "[\\xc4\\xe4][Xx]@0");
  EXPECT_EQ(RequiredIn("\xe4x", true), "\\xe4[Xx]@0");
}

// Huge counts and deep nesting keep the pass small and its lengths sane.
TEST(RequiredLiteralSizeTest, HugeCountsKeepFixedDistances) {
  EXPECT_EQ(RequiredIn("[^c]{1000}(?:[^c]{1000}){1000}c"),
            "[\\x00-bd-\\xff]c@1000999");
  // 10^13 bytes before the y: taken as varying rather than summed.
  EXPECT_EQ(RequiredIn("(?:(?:[^y]{100000}){100000}){1000}y"),
            "[\\x00-xz-\\xff]y@?");
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
