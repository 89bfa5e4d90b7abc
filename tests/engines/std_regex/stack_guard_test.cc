#include "fg/custom_ops/regex_replace/engines/std_regex/stack_guard.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "tests/support/thread_with_stack.h"

namespace fg {
namespace regex_replace_internal {
namespace {

StdRegexStackDemand DemandOf(const std::string& pattern) {
  ParsedPattern parsed;
  std::string why_not;
  EXPECT_TRUE(ParseEcmaPattern(pattern, false, std::locale::classic(), &parsed,
                               &why_not))
      << why_not;
  return StdRegexStackDemand::ForPattern(parsed);
}

TEST(StackGuardTest, HugeTextOnSmallStackRaisesErrorStack) {
  const std::string pattern = "(?:a|)*b";  // stays on std::regex
  const std::regex regex(pattern);
  const StdRegexStackDemand demand = DemandOf(pattern);
  const std::string text(1 << 20, 'a');
  bool raised = false;
  testing_support::RunOnThreadWithStack(256 * 1024, [&] {
    try {
      StdRegexReplaceGuarded(text, regex, "x", demand);
    } catch (const std::regex_error& e) {
      raised = e.code() == std::regex_constants::error_stack;
    }
  });
  EXPECT_TRUE(raised);
}

TEST(StackGuardTest, ShortTextOnSmallStackIsRewritten) {
  const std::string pattern = "(?:a|)*b";
  const std::regex regex(pattern);
  const StdRegexStackDemand demand = DemandOf(pattern);
  std::string result;
  testing_support::RunOnThreadWithStack(256 * 1024, [&] {
    result = StdRegexReplaceGuarded("xaab", regex, "<$&>", demand);
  });
  EXPECT_EQ(result, "x<aab>");
}

// The remaining stack below a frame that holds 8 KiB of its own.
__attribute__((noinline)) std::size_t RemainingBelowBigFrame() {
  volatile char pad[8192];
  pad[0] = 0;
  return RemainingStack().value_or(0) + pad[0];
}

TEST(StackGuardTest, RemainingStackShrinksWithDepth) {
  std::size_t outer = 0;
  std::size_t inner = 0;
  testing_support::RunOnThreadWithStack(256 * 1024, [&] {
    outer = RemainingStack().value_or(0);
    inner = RemainingBelowBigFrame();
  });
  EXPECT_GT(outer, 200 * 1024u);
  EXPECT_LE(outer, 256 * 1024u);
  EXPECT_LE(inner + 8192, outer);
}

// The bound must cover what std::regex really takes on this build: the
// stack a rewrite uses, measured on a painted stack, stays below it.
class StackBoundTest : public ::testing::TestWithParam<std::string> {};


TEST_P(StackBoundTest, BoundCoversMeasuredUse) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer frames are several times larger, the guard uses a
  // larger per-state constant, and the bound outgrows the measuring thread's
  // stack: this calibration is for the regular build only.
  GTEST_SKIP() << "stack use is calibrated for builds without ASan";
#endif
  const std::string& pattern = GetParam();
  const std::regex regex(pattern, std::regex_constants::optimize);
  const StdRegexStackDemand demand = DemandOf(pattern);
  for (const std::size_t length : {0, 1, 200, 3000}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += "aabac"[i % 5];
    const std::size_t used = testing_support::MeasureStackUse(
        [&] { StdRegexReplaceGuarded(text, regex, "<$&>", demand); });
    const std::size_t bound = demand.BytesFor(length).value();
    EXPECT_LE(used, bound) << "length " << length;
    // Without the reserve, the states' share alone covers the matching.
    EXPECT_LE(used, bound - kStackReserve + 8 * 1024) << "length " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StackBoundTest,
    ::testing::Values("[a-c]+", "a*", ".*", "(a|b)*", "(?:a|b|c)*x", "((a))*",
                      "(?:(a)|b|c)*", "(a|b|c)*?x", "(?:a|)*", "(a*)*",
                      "(?:a?)*c", "(?=a)[abc]*", "(?:a(?=[ab]))*",
                      "(?=(a))[abc]*", "(a)(?:\\1|b|c)*", "(?:a|b){2,5}c*",
                      "(?:(?:a|b)*c)*", "(?:\\b[abc])*", "a{3}(b|c)*"));

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
