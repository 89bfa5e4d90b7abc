/*
 * Tests ReplacementFormat::WithinMatch, which recasts a replacement format for a loop that sees
 * only each match, and the summary queries on a format's pieces. Render writes each piece in a
 * readable form so a case can state the planned pieces as one string, and the local WithinMatch
 * helper builds a ReplacementFormat from text and recasts it in one call. The cases check which
 * forms are accepted, which are refused (the result is empty), how declared and located group
 * counts change group numbers, and the byte and copy counts behind ExpandedSize.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// Renders a format with group 0 (the whole match) written as "<M>" and
// group g as "<g>".
std::string Render(const ReplacementFormat& format) {
  std::string out;
  for (const ReplacementFormat::Piece& piece : format.pieces()) {
    switch (piece.kind) {
      case ReplacementFormat::Piece::kLiteral:
        out += format.literal(piece);
        break;
      case ReplacementFormat::Piece::kGroup:
        // For a group piece, begin carries the group number, so "$0" and "$&" both come out as
        // "<M>".
        out += piece.begin == 0 ? std::string("<M>")
                                : "<" + std::to_string(piece.begin) + ">";
        break;
      case ReplacementFormat::Piece::kPrefix:
        out += "<`>";
        break;
      case ReplacementFormat::Piece::kSuffix:
        out += "<'>";
        break;
    }
  }
  return out;
}

// With both counts at their defaults of zero, no group stands for the whole match and none is
// located, so only literals and whole-match references can be accepted.
std::optional<ReplacementFormat> WithinMatch(const char* format,
                                             size_t whole_match_groups = 0,
                                             size_t located_groups = 0) {
  return ReplacementFormat(format).WithinMatch(whole_match_groups,
                                               located_groups);
}

TEST(WithinMatchTest, ReadsTheFormsItSupports) {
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
  // "$000" shows that at most two digits are read: "$00" is group 0, and the third "0" stays
  // literal text.
  for (const auto& c : cases) {
    const auto within = WithinMatch(c.format);
    ASSERT_TRUE(within) << c.format;
    EXPECT_EQ(Render(*within), c.rendered) << c.format;
    // Each of these copies nothing but literals and the match itself, so none may report copying
    // more than the match.
    EXPECT_FALSE(within->copies_more_than_match()) << c.format;
  }
}

TEST(WithinMatchTest, RefusesGroupsAndContext) {
  // No groups are declared or located here, so any numbered group other than 0 is refused, and so
  // are the prefix and suffix forms, which a loop seeing only the match could not supply.
  for (const char* format : {"$1", "$01", "$10", "$05", "$99", "$`", "$'",
                             "a$1b", "$&$2"}) {
    EXPECT_FALSE(WithinMatch(format)) << format;
  }
}

// A loop whose pattern's one group encloses all it consumes declares that
// group to be the whole match; groups beyond it stay refused.
TEST(WithinMatchTest, ReadsDeclaredGroupsAsTheWholeMatch) {
  // Declaring one whole-match group lets "$1" and "$01" stand for the match, the same as "$&".
  const auto within = WithinMatch("[$1|$01|$&]", /*whole_match_groups=*/1);
  ASSERT_TRUE(within);
  EXPECT_EQ(Render(*within), "[<M>|<M>|<M>]");
  EXPECT_FALSE(within->copies_more_than_match());
  for (const char* format : {"$2", "$10", "$`"}) {
    EXPECT_FALSE(WithinMatch(format, 1)) << format;
  }
}

// Groups a loop locates in each match keep their numbers, after those
// that are the whole match; groups beyond them stay refused.
TEST(WithinMatchTest, KeepsLocatedGroupsByNumber) {
  const auto within = WithinMatch("$3/$02/$1-$&", /*whole_match_groups=*/0,
                                  /*located_groups=*/3);
  ASSERT_TRUE(within);
  EXPECT_EQ(Render(*within), "<3>/<2>/<1>-<M>");
  // Four copies: the three located groups plus "$&".
  EXPECT_EQ(within->group_copies(), 4u);
  // Group pieces other than the whole match make this true, unlike every case in
  // ReadsTheFormsItSupports.
  EXPECT_TRUE(within->copies_more_than_match());
  // Group 1 is declared the whole match and groups 1 and 2 are located, so "$1" becomes <M> and
  // "$2" keeps its number.
  const auto mixed = WithinMatch("$1$2", 1, 2);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(Render(*mixed), "<M><2>");
  for (const char* format : {"$4", "$10", "$'"}) {
    EXPECT_FALSE(WithinMatch(format, 0, 3)) << format;
  }
}

TEST(WithinMatchTest, CountsWhatAnExpansionAdds) {
  const auto within = WithinMatch("<$&|$0>");
  ASSERT_TRUE(within);
  EXPECT_EQ(within->literal_bytes(), 3u);
  EXPECT_EQ(within->group_copies(), 2u);
  EXPECT_FALSE(within->constant());
  // 3 literal bytes plus 2 copies of a 4-byte match gives 3 + 2 × 4 = 11.
  EXPECT_EQ(within->ExpandedSize(4), 11u);
  EXPECT_TRUE(WithinMatch("--")->constant());
  // literals() joins the literal text with "$$" already reduced to "$".
  EXPECT_EQ(WithinMatch("a$$b")->literals(), "a$b");
}

TEST(ReplacementFormatSummaryTest, TellsWhatThePiecesCopy) {
  const ReplacementFormat context("<$`|$'>");
  EXPECT_TRUE(context.copies_more_than_match());
  EXPECT_EQ(context.group_copies(), 0u);
  const ReplacementFormat groups("$2$10$&");
  EXPECT_TRUE(groups.copies_more_than_match());
  // "$10" is read as two digits, so the highest group is 10, not 1.
  EXPECT_EQ(groups.highest_group(), 10u);
  EXPECT_FALSE(ReplacementFormat("$&$0").copies_more_than_match());
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
