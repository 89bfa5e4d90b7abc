// The syntax tree of a pattern a test reads in the "C" locale, as
// ECMAScript without icase; a pattern the parser refuses fails the test
// (and leaves an empty tree).
#ifndef TESTS_SUPPORT_PARSED_PATTERN_H_
#define TESTS_SUPPORT_PARSED_PATTERN_H_

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace testing_support {

inline regex_replace_internal::ParsedPattern ParsedOrFail(
    const char* pattern) {
  regex_replace_internal::ParsedPattern parsed;
  std::string why_not;
  EXPECT_TRUE(regex_replace_internal::ParseEcmaPattern(
      pattern, false, std::locale::classic(), &parsed, &why_not))
      << pattern << ": " << why_not;
  return parsed;
}

}  // namespace testing_support
}  // namespace fg

#endif  // TESTS_SUPPORT_PARSED_PATTERN_H_
