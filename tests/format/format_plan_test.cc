#include "fg/custom_ops/regex_replace/format/format_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

// Renders a plan with the whole match written as "<M>" and group g as
// "<g>".
std::string Render(const FormatPlan& plan) {
  std::string out;
  for (const FormatPlan::Piece& piece : plan.pieces) {
    switch (piece.kind) {
      case FormatPlan::Piece::kText:
        out += piece.text;
        break;
      case FormatPlan::Piece::kWholeMatch:
        out += "<M>";
        break;
      case FormatPlan::Piece::kGroup:
        out += "<" + std::to_string(piece.group) + ">";
        break;
    }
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

// Groups a loop locates in each match are planned by number, after those
// that are the whole match; groups beyond them stay refused.
TEST(PlanFormatTest, PlansLocatedGroupsByNumber) {
  const auto plan = PlanFormat("$3/$02/$1-$&", /*whole_match_groups=*/0,
                               /*located_groups=*/3);
  ASSERT_TRUE(plan);
  EXPECT_EQ(Render(*plan), "<3>/<2>/<1>-<M>");
  EXPECT_EQ(plan->match_copies, 4u);
  const auto mixed = PlanFormat("$1$2", 1, 2);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(Render(*mixed), "<M><2>");
  for (const char* format : {"$4", "$10", "$'"}) {
    EXPECT_FALSE(PlanFormat(format, 0, 3)) << format;
  }
}

TEST(PlanFormatTest, CountsWhatAnExpansionAdds) {
  const auto plan = PlanFormat("<$&|$0>");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->literal_bytes, 3u);
  EXPECT_EQ(plan->match_copies, 2u);
  EXPECT_FALSE(plan->constant());
  EXPECT_EQ(plan->ExpandedSize(4), 11u);
  EXPECT_TRUE(PlanFormat("--")->constant());
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
