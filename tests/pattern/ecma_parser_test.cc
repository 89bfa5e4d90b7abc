// The parser reads patterns as libstdc++'s compiler does; std::regex is
// the judge of what is a pattern and how many groups it has.
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

#include <gtest/gtest.h>

#include <locale>
#include <regex>
#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

// The parser must accept exactly what std::regex accepts and count the same
// groups; these are the corners of libstdc++'s scanner.
class ParserAgreementTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ParserAgreementTest, AcceptsWhatStdRegexAcceptsWithItsGroupCount) {
  const std::string& pattern = GetParam();
  bool std_ok = true;
  unsigned std_groups = 0;
  try {
    std_groups = std::regex(pattern).mark_count();
  } catch (const std::regex_error&) {
    std_ok = false;
  }
  ParsedPattern parsed;
  std::string why_not;
  const bool ok =
      ParseEcmaPattern(pattern, false, std::locale::classic(), &parsed, &why_not);
  EXPECT_EQ(ok, std_ok) << why_not;
  if (ok && std_ok) {
    EXPECT_EQ(parsed.capture_count, std_groups);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, ParserAgreementTest,
    ::testing::Values("]", "}", "a{", "a{1", "a{,2}", "a{1,2", "a{x}", "(?",
                      "(?<a)", "(?:", "(?=", "[", "[a", "[]a]", "[^]a]",
                      "[[:alpha:]]", "[[:foo:]]", "[[.hyphen.]]", "[[.xx.]]",
                      "[[=a=]]", "[[a]", "[[:alpha:]", "\\", "\\c", "\\ca",
                      "\\x4", "\\x4g", "\\u12", "\\u1234", "a**", "*a", "a|*",
                      "^*", "$?", "\\b+", "(?=a)*", "[\\w-a]", "[a-\\w]",
                      "[z-a]", "[a-a]", "[--0]", "[a--]", "[!--]", "\\1",
                      "(a)\\1", "(a\\1)", "(a)\\2", "(a)(b)\\2\\1", "(?:)",
                      "()", "(()())", "a{3}{2}", "a??", "a???", "a{1,2}?",
                      "[\\B]", "[\\1]", "[\\d-]", "[\\cX]", "(?=(a))\\1",
                      std::string("a\0b", 3), std::string("[\0-\x01]", 6)));

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
