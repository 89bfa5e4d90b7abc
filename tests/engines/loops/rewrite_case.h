// One row of a loop's table of rewrites, as the loops' unit tests share
// it: pattern, flags, format and text, and the result written out by hand,
// which is checked against both the loop and std::regex_replace so that the
// table cannot drift from the reference.
#ifndef TESTS_ENGINES_LOOPS_REWRITE_CASE_H_
#define TESTS_ENGINES_LOOPS_REWRITE_CASE_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reference.h"

namespace loops_test {

struct RewriteCase {
  const char* pattern;
  bool icase;
  const char* format;
  const char* text;
  const char* expected;
};

inline void PrintTo(const RewriteCase& c, std::ostream* os) {
  DescribeCase(c.pattern, c.icase, c.format, c.text, os);
}

// `rewritten` is a loop's result for `c`.
inline void ExpectRewrite(const RewriteCase& c, const std::string& rewritten) {
  EXPECT_EQ(rewritten, c.expected) << c.pattern << " on " << c.text;
  EXPECT_EQ(StdRegexReplace(c.pattern, c.icase, c.format, c.text), c.expected)
      << c.pattern << " on " << c.text;
}

}  // namespace loops_test

#endif  // TESTS_ENGINES_LOOPS_REWRITE_CASE_H_
