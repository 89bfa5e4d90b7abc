// The row path: which input kinds are read, how each text is rewritten, and
// when the default value stands in. Expected strings are written out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operator_test_util.h"

namespace fg {
namespace {

using testing_util::Config;
using testing_util::RunStr;
using Strings = std::vector<std::string>;

// One parameterized row case: `name` becomes the test's name suffix through the generator at the
// instantiation, `input` is the row's only value, and `expected` is the full list of string
// outputs, where an empty list means the operator emits nothing.
struct RowCase {
  const char* name;
  Config config;
  FeatureValue input;
  Strings expected;
};

// Builds a Config with an empty default value and case-sensitive matching unless told otherwise.
// For example, With("b", "X") rewrites each "b" as "X", gives no default and makes "B" no match.
Config With(std::string pattern, std::string replacement,
            std::string default_value = "", bool icase = false) {
  Config c;
  c.pattern = std::move(pattern);
  c.replacement = std::move(replacement);
  c.default_value = std::move(default_value);
  c.icase = icase;
  return c;
}

using OptStr = std::optional<std::string>;
using OptView = std::optional<std::string_view>;
using Views = std::vector<std::string_view>;

// The configuration most cases share: "abcb" becomes "aXcX", and a text without "b" comes back
// unchanged.
const Config kB = With("b", "X");

// Names must be unique and be valid gtest name characters, since the generator passes them through
// as test names unchanged.
std::vector<RowCase> RowCases() {
  return {
      // Single texts, owned and borrowed: every match is replaced.
      {"text_all_matches", kB, OptStr("abcb"), {"aXcX"}},
      {"view_all_matches", kB, OptView("abcb"), {"aXcX"}},
      {"text_no_match_unchanged", kB, OptStr("xyz"), {"xyz"}},
      {"text_rewritten_to_empty", With("b", ""), OptStr("b"), {""}},
      {"text_empty_result_takes_default", With("b", "", "none"), OptStr("b"),
       {"none"}},
      {"view_rewritten_to_empty_takes_default", With("b", "", "none"),
       OptView("bb"), {"none"}},
      // Absent or empty single values yield nothing without a default...
      {"absent_text_nothing", kB, OptStr(), {}},
      {"empty_text_nothing", kB, OptStr(""), {}},
      {"absent_view_nothing", kB, OptView(), {}},
      {"empty_view_nothing", kB, OptView(""), {}},
      // ...and are rewritten as the empty text with one.
      {"absent_text_default", With("b", "X", "none"), OptStr(), {"none"}},
      {"absent_view_default", With("b", "X", "none"), OptView(), {"none"}},
      {"empty_text_default", With("b", "X", "none"), OptStr(""), {"none"}},
      {"absent_matches_empty_pattern", With("^$", "EMPTY", "none"), OptStr(),
       {"EMPTY"}},
      // An absent view has no storage at all; the engines still see an
      // empty text, whichever way they search it.
      {"absent_view_matches_empty_pattern", With("^$", "EMPTY", "none"),
       OptView(), {"EMPTY"}},
      {"absent_view_empty_branch", With("b()?x|", "<$&>", "none"), OptView(),
       {"<>"}},
      {"absent_view_empty_branch_anchored", With("^b|", "<$&>", "none"),
       OptView(), {"<>"}},
      // A present view without storage (std::string_view()), found by the
      // rows fuzzer: an empty branch among anchored ones.
      {"storageless_view_empty_branch",
       With("(bc)()?RRRRRR$2|$\x12|()?$2|RRR$2|$\x12|_^$$||$'|$$|$12\x12|$]",
            "", ";"),
       OptView(std::string_view()), {";"}},
      {"storageless_view_matches_empty_pattern", With("b()?x|", "<$&>", "none"),
       OptView(std::string_view()), {"<>"}},
      // Lists: one output per element, empty elements included.
      {"list", kB, Strings{"ab", "", "b"}, {"aX", "", "X"}},
      {"view_list", kB, Views{"ab", "", "b"}, {"aX", "", "X"}},
      {"list_empty_replacement", With("b", ""), Strings{"ab", "", "b"},
       {"a", "", ""}},
      {"list_empty_replacement_default", With("b", "", "none"),
       Strings{"ab", "", "b"}, {"a", "none", "none"}},
      {"view_list_default", With("b", "", "none"), Views{"ab", "", "b"},
       {"a", "none", "none"}},
      {"empty_list", With("b", "X", "none"), Strings{}, {}},
      {"empty_view_list", With("b", "X", "none"), Views{}, {}},
      // Format rules.
      {"format_whole_match", With("b", "[$&]"), OptStr("abcb"), {"a[b]c[b]"}},
      {"format_dollar", With("b", "$$"), OptStr("abcb"), {"a$c$"}},
      {"format_group", With("(b)", "<$1>"), OptStr("abcb"), {"a<b>c<b>"}},
      {"format_prefix_since_previous_match", With("b", "<$`>"),
       OptStr("abcb"), {"a<a>c<c>"}},
      {"format_prefix_and_suffix", With("c", "[$`|$']"), OptStr("abcd"),
       {"ab[ab|d]d"}},
      {"format_two_digit_groups",
       With("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "$12|$1x|$012|$13|$99"),
       OptStr("abcdefghijklZ"), {"l|ax|a2||Z"}},
      {"format_group_zero_forms", With("(b)", "$01$00$0"), OptStr("abc"),
       {"abbbc"}},
      {"format_missing_group_and_stray_dollars", With("(b)", "$5|$x|$"),
       OptStr("abcb"), {"a|$x|$c|$x|$"}},
      {"format_group_not_taking_part", With("(b)|(z)", "<$2>"), OptStr("abc"),
       {"a<>c"}},
      // Empty matches: the replacement goes in at each empty match.
      {"empty_matches_star", With("x*", "-"), OptStr("ab"), {"-a-b-"}},
      {"empty_pattern", With("", "-"), OptStr("ab"), {"-a-b-"}},
      {"empty_alternative", With("a|", "-"), OptStr("bab"), {"-b--b-"}},
      {"end_anchor", With("$", "!"), OptStr("ab"), {"ab!"}},
      {"start_anchor", With("^", "!"), OptStr("ab"), {"!ab"}},
      {"first_empty_match_sees_no_left_context", With("\\B|^y", "<$&>"),
       OptStr("zy"), {"z<><y>"}},
      // Case-insensitive matching only when asked for.
      {"icase_on", With("B", "X", "", true), OptStr("abcB"), {"aXcX"}},
      {"icase_off", With("B", "X"), OptStr("abcb"), {"abcb"}},
      {"digits", With("\\d+", "#"), OptStr("a1b22c333"), {"a#b#c#"}},
  };
}

class RowTest : public testing::TestWithParam<RowCase> {};

// Each case builds its own operator, so no state carries over between cases. Initialize must
// return 0 before the outputs count.
TEST_P(RowTest, RewritesFirstInput) {
  const RowCase& c = GetParam();
  RegexReplace op;
  ASSERT_EQ(op.Initialize(c.config.Json()), 0);
  EXPECT_EQ(RunStr(op, {c.input}), c.expected);
}

// The lambda names each instance after its case, so a failure reads as
// Rows/RowTest.text_all_matches rather than an index.
INSTANTIATE_TEST_SUITE_P(Rows, RowTest, testing::ValuesIn(RowCases()),
                         [](const auto& info) { return info.param.name; });

// The later inputs are of kinds the operator would not rewrite, a list of ints and a double. The
// result equals that of "abcb" alone, so they are neither read nor refused.
TEST(RowTest, OnlyTheFirstInputIsRead) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(kB.Json()), 0);
  const std::vector<FeatureValue> row{OptStr("abcb"), std::vector<int>{1, 2},
                                      std::optional<double>(2.5)};
  EXPECT_EQ(RunStr(op, row), Strings{"aXcX"});
}

// An absent text with no default yields no output. Prefilling 100 stale strings shows that the old
// contents are dropped rather than appended to.
TEST(RowTest, OutputsAreClearedKeepingCapacity) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(kB.Json()), 0);
  Strings out(100, "stale");
  // Taken before the call; equality afterwards shows the vector was cleared in place, not swapped
  // or shrunk.
  const size_t capacity = out.capacity();
  ASSERT_EQ(op.ProcessWithStrOutputs({OptStr()}, out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(out.capacity(), capacity);
}

// A row with no inputs at all is a caller error, not an absent value. It throws std::logic_error,
// and the check after the throw shows that `out` was already emptied.
TEST(RowTest, EmptyInputsThrowLogicErrorAndClearOutputs) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(kB.Json()), 0);
  Strings out{"stale"};
  EXPECT_THROW(op.ProcessWithStrOutputs({}, out), std::logic_error);
  EXPECT_TRUE(out.empty());
}

// Without Initialize the operator leaves texts unchanged. An absent single text still yields
// nothing, and each element of a list, empty ones included, still yields its own output.
TEST(RowTest, UnconfiguredOperatorPassesTextsThrough) {
  RegexReplace op;
  EXPECT_EQ(RunStr(op, {OptStr("abc")}), Strings{"abc"});
  EXPECT_EQ(RunStr(op, {OptStr()}), Strings{});
  EXPECT_EQ(RunStr(op, {Strings{"x", ""}}), (Strings{"x", ""}));
}

// BatchProcess is left to the base class, whose call throws NotOverriddenException naming the
// method. If the call returns normally, the FAIL reports it.
TEST(RowTest, BatchProcessIsNotProvided) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(kB.Json()), 0);
  // Preset to one element so that the check after the catch can show the throw left `output`
  // untouched.
  BatchFeatureValue output = std::vector<std::optional<std::string>>{"keep"};
  try {
    op.BatchProcess({}, output);
    FAIL() << "BatchProcess returned";
  } catch (const IFeatureOP::NotOverriddenException& e) {
    EXPECT_STREQ(e.what(), "unimplemented method called: BatchProcess");
  }
  EXPECT_EQ(std::get<0>(output).at(0), "keep");
}

}  // namespace
}  // namespace fg
