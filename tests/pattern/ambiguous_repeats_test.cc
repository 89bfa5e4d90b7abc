// Which patterns repeat without bound a body that splits a text more than
// one way: the shapes a backtracking search takes exponential time to fail
// over, and the near misses that split one way only.
#include "fg/custom_ops/regex_replace/pattern/ambiguous_repeats.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {
namespace {

TEST(RepeatsAmbiguouslyTest, TellsBodiesThatSplitATextManyWays) {
  const struct {
    const char* pattern;
    bool ambiguous;
  } cases[] = {
      // A repeat of bytes that can go on with what follows it: the next
      // iteration, an optional piece before it, another repeat.
      {"(a+)*[b-z]", true},
      {"^(\\w+\\s?)*$", true},
      {"(x+x+)+y", true},
      {"(?:\\d+,?)+", true},
      {"(?:a{1,3})+b", true},
      {"(?:(?:ab|c)(d+))*d", true},  // after the loop: a d
      {"(?:a+b*)+c", true},          // b* can be empty: the next a
      // One split only: the repeat of bytes stops at a byte it cannot
      // take, or no unbounded repeat encloses it.
      {"(?:[\\w-]+\\.)+[\\w-]+", false},
      {"(?:/[\\w.%~+-]*)*", false},
      {"(?:\\w+\\s)*x", false},
      {"a+a+", false},
      {".*.*=.*", false},
      {"(?:a+){2}", false},
      {"(?:ab)+", false},
      {"(a|ab)*c", false},  // alternatives are not counted
      {"(?:a?)+b", false},  // no repeat of more than one a inside
  };
  for (const auto& c : cases) {
    ParsedPattern parsed;
    std::string why_not;
    ASSERT_TRUE(ParseEcmaPattern(c.pattern, false, std::locale::classic(),
                                 &parsed, &why_not))
        << c.pattern << ": " << why_not;
    EXPECT_EQ(RepeatsAmbiguously(parsed.root), c.ambiguous) << c.pattern;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
