// Which patterns match the empty text wherever one consuming branch fails
// (or a chain of its matches), and the branch they are searched for instead: the rows' results are
// checked in engine_choice_test.
#include "fg/custom_ops/regex_replace/pattern/empty_fallback.h"

#include <gtest/gtest.h>

#include "tests/support/parsed_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

TEST(EmptyFallbackTest, FindsTheBranchTriedBeforeTheEmptyText) {
  const struct {
    const char* pattern;
    bool found;
    bool repeated = false;
  } cases[] = {
      {"(?:\\s+#.*)*", true, true},
      {"(a|bc)*", true, true},
      {"(?:(a)|b)*", true, true},
      {"(?:ab)*?", false},     // lazy
      {"(?:ab){0,}", false},   // braced: built otherwise
      {"(a)(?:\\1b)*", false},
      {"(?:(a)\\1)*", false},  // a backreference a later turn could read
      {"(?:a*)*", false},
      {"((?:ab)*)", false},    // a group around the repeat
      {"(?:\\s+#.*)?", true},
      {"a|b|", true},
      {"a||", true},         // the first empty alternative wins alike
      {"(\\s+#.*|)", true},  // the group keeps its number
      {"((?:ab)?)", true},
      {"(a)?", true},
      {"a{0,1}", true},
      {"(?:ab)?\?", false},  // lazy: the empty text is tried first
      {"a|", true},
      {"|a", false},   // the empty text first
      {"a*|", false},  // the branch can match empty itself
      {"a||b", false},
      {"(?:a|)b", false},
      {"(?:a)?b", false},
      {"a", false},
      {"(?=a)|", false},
  };
  for (const auto& c : cases) {
    const ParsedPattern parsed = testing_support::ParsedOrFail(c.pattern);
    const std::optional<EmptyFallback> fallback = ConsumingBranch(parsed);
    ASSERT_EQ(fallback.has_value(), c.found) << c.pattern;
    if (!fallback) continue;
    EXPECT_EQ(fallback->repeated, c.repeated) << c.pattern;
    EXPECT_FALSE(CanMatchEmpty(fallback->branch.root)) << c.pattern;
    EXPECT_EQ(fallback->branch.capture_count, parsed.capture_count)
        << c.pattern;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
