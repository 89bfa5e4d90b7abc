// The fewest bytes a match consumes, capped: what RE2's rows ask before
// they skip PCRE2 (patterns whose every match is long), checked on the
// shapes that add, take the least of, multiply and cap lengths.
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/parsed_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

TEST(ShortestMatchLengthTest, AddsTakesTheLeastMultipliesAndCaps) {
  const std::string hundred(100, 'x');
  const struct {
    std::string pattern;
    std::size_t length;  // capped at 256
  } cases[] = {
      {"abc", 3},
      {"ab|c|def", 1},
      {"(?:ab|c){3}d", 4},
      {"x*y+z?", 1},
      {"a{2,5}(?=bbb)\\b$", 2},
      {"(a+)\\1", 1},  // a backreference may repeat nothing
      {"(?:" + hundred + "){2}", 200},
      {"(?:" + hundred + "){3}", 256},
      {"[ab]{1001}c", 256},
      {"(?:a{40}){7}", 256},
      {"(?:a{40}){6}", 240},
      {"x{0,9000}", 0},
  };
  for (const auto& c : cases) {
    const ParsedPattern parsed = testing_support::ParsedOrFail(c.pattern.c_str());
    EXPECT_EQ(ShortestMatchLength(parsed.root, 256), c.length) << c.pattern;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
