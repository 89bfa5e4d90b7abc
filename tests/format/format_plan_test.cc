#include "fg/custom_ops/regex_replace/format/format_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

// Renders a plan with the whole match written as "<M>".
std::string Render(const FormatPlan& plan) {
  std::string out;
  for (const FormatPlan::Piece& piece : plan.pieces) {
    out += piece.whole_match ? "<M>" : piece.text;
  }
  return out;
}

TEST(PlanFormatTest, ReadsTheFormsItSupports) {
  const struct {
    const char* format;
    const char* rendered;
  } cases[] = {
      {"", ""},           {"X", "X"},          {"$&", "<M>"},
      {"[$&]", "[<M>]"},  {"$$", "$"},         {"$0", "<M>"},
      {"$00", "<M>"},     {"$000", "<M>0"},    {"$", "$"},
      {"a$", "a$"},       {"$x", "$x"},        {"$$&", "$&"},
      {"$$$&", "$<M>"},   {"$0$0", "<M><M>"},  {"$%$&", "$%<M>"},
  };
  for (const auto& c : cases) {
    const auto plan = PlanFormat(c.format);
    ASSERT_TRUE(plan) << c.format;
    EXPECT_EQ(Render(*plan), c.rendered) << c.format;
  }
}

TEST(PlanFormatTest, RefusesGroupsAndContext) {
  for (const char* format : {"$1", "$01", "$10", "$05", "$99", "$`", "$'",
                             "a$1b", "$&$2"}) {
    EXPECT_FALSE(PlanFormat(format)) << format;
  }
}

// A loop whose pattern's one group encloses all it consumes declares that
// group to be the whole match; groups beyond it stay refused.
TEST(PlanFormatTest, PlansDeclaredGroupsAsTheWholeMatch) {
  const auto plan = PlanFormat("[$1|$01|$&]", /*whole_match_groups=*/1);
  ASSERT_TRUE(plan);
  EXPECT_EQ(Render(*plan), "[<M>|<M>|<M>]");
  for (const char* format : {"$2", "$10", "$`"}) {
    EXPECT_FALSE(PlanFormat(format, 1)) << format;
  }
}

TEST(PlanFormatTest, CountsWhatAnExpansionAdds) {
  const auto plan = PlanFormat("<$&|$0>");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->literal_bytes, 3u);
  EXPECT_EQ(plan->whole_match_count, 2u);
  EXPECT_FALSE(plan->constant());
  EXPECT_EQ(plan->ExpandedSize(4), 11u);
  EXPECT_TRUE(PlanFormat("--")->constant());
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
