// The literal every match must contain: what the pass claims for each
// construct, and above all what it must not claim (alternatives, optional
// and zero-count repeats, lookaheads, backreferences, empty matches).
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <locale>
#include <optional>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "tests/support/installed_locale.h"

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
