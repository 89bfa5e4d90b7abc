#include "fg/custom_ops/regex_replace/format/replacement_format.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

struct FormatCase {
  std::string format;
  std::string expected;
};

// One match of "(b)(x)?" in "abc" (three groups counting group 0, the
// second unset), the previous match having ended at offset 0.
std::string ApplyToSampleMatch(const std::string& format) {
  const std::string subject = "abc";
  const std::size_t groups[] = {
      1, 2, 1, 2, MatchView::kUnset, MatchView::kUnset};
  std::string out;
  ReplacementFormat(format).AppendTo(MatchView{subject, groups, 3, 0}, &out);
  return out;
}

class ReplacementFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReplacementFormatTest, ExpandsLikeStdRegexFormat) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(ApplyToSampleMatch(c.format), c.expected);
  // The same format through std::regex_replace, first match only.
  const std::string reference =
      std::regex_replace("abc", std::regex("(b)(x)?"), c.format,
                         std::regex_constants::format_first_only |
                             std::regex_constants::format_no_copy);
  EXPECT_EQ(c.expected, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacementFormatTest,
    ::testing::Values(
        FormatCase{"", ""}, FormatCase{"plain", "plain"},
        FormatCase{"[$&]", "[b]"}, FormatCase{"$`", "a"}, FormatCase{"$'", "c"},
        FormatCase{"$$", "$"}, FormatCase{"$0", "b"}, FormatCase{"$00", "b"},
        FormatCase{"$1", "b"}, FormatCase{"$01", "b"},
        FormatCase{"$2", ""},   // did not take part
        FormatCase{"$3", ""},   // beyond the pattern's groups
        FormatCase{"$12", ""},  // two digits: group 12
        FormatCase{"$1x", "bx"}, FormatCase{"$", "$"}, FormatCase{"a$", "a$"},
        FormatCase{"$x", "$x"}, FormatCase{"$-$", "$-$"},
        FormatCase{"$$1", "$1"}, FormatCase{"$$$&", "$b"},
        FormatCase{"\\1", "\\1"}, FormatCase{"&", "&"},
        FormatCase{std::string("\0$&", 3), std::string("\0b", 2)}));

TEST(ReplacementFormatPrefixTest, PrefixStartsAtThePreviousMatchEnd) {
  const std::string subject = "xyzw";
  const std::size_t groups[] = {3, 4};
  std::string out;
  ReplacementFormat("<$`>").AppendTo(MatchView{subject, groups, 1, 1}, &out);
  EXPECT_EQ(out, "<yz>");
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
