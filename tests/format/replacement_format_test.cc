#include "fg/custom_ops/regex_replace/format/replacement_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/format_expander.h"
#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"

namespace fg {
namespace regex_replace_internal {
namespace {

struct FormatCase {
  std::string format;
  std::string expected;
};

// The expansion through ExpandFormat into a buffer that starts empty and
// grows only by what the expander asks for, so that a sanitizer sees a
// write past the room it asked for.
std::string ExpandIntoBuffer(const ReplacementFormat& format,
                             const MatchView& match) {
  std::string out;
  OutputBuffer buffer(&out);
  char* end = ExpandFormat(format, buffer.begin(), match,
                           [&buffer](char* at, std::size_t bytes) {
                             return buffer.Reserve(at, bytes);
                           });
  buffer.Finish(end);
  return out;
}

// The same for a loop's match, into room of ExpandedSize bytes exactly.
std::string ExpandInRoom(const ReplacementFormat& format,
                         const LoopMatch& match) {
  std::string out(format.ExpandedSize(match.length), '\0');
  char* end = ExpandFormat(format, out.data(), match, NoRoomNeeded());
  EXPECT_LE(end, out.data() + out.size());
  out.resize(end - out.data());
  return out;
}

// One match of "(b)(x)?" in "abc" (three groups counting group 0, the
// second unset), the previous match having ended at offset 0.
std::string ApplyToSampleMatch(const std::string& format) {
  const std::string subject = "abc";
  const std::size_t groups[] = {
      1, 2, 1, 2, kUnsetBound<std::size_t>, kUnsetBound<std::size_t>};
  return ExpandIntoBuffer(ReplacementFormat(format),
                          MatchView{subject, groups, 3, 0});
}

// The same match as a loop sees it, bounds from the match's start, for the
// formats a loop that locates both groups takes (WithinMatch); nullopt for
// the others.
std::optional<std::string> ApplyToSampleLoopMatch(const std::string& format) {
  const std::string subject = "abc";
  const uint32_t groups[] = {
      0, 1, 0, 1, kUnsetBound<uint32_t>, kUnsetBound<uint32_t>};
  const std::optional<ReplacementFormat> within =
      ReplacementFormat(format).WithinMatch(/*whole_match_groups=*/0,
                                            /*located_groups=*/2);
  if (!within) return std::nullopt;
  return ExpandInRoom(*within, LoopMatch{subject.data() + 1, 1, groups});
}

class ReplacementFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReplacementFormatTest, ExpandsLikeStdRegexFormat) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(ApplyToSampleMatch(c.format), c.expected);
  const std::optional<std::string> in_loop = ApplyToSampleLoopMatch(c.format);
  if (in_loop) {
    EXPECT_EQ(*in_loop, c.expected);
  }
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
  EXPECT_EQ(ExpandIntoBuffer(ReplacementFormat("<$`|$'>"),
                             MatchView{subject, groups, 1, 1}),
            "<yz|>");
}

// "(?=(a+))" in "baaa" matches empty at 1 with group 1 [1, 4): a group a
// lookahead captures runs past the match, so the room asked for is the
// group's, not the match's.
TEST(ReplacementFormatRoomTest, GroupsPastTheMatchGetTheirRoom) {
  const std::string subject = "baaa";
  const std::size_t groups[] = {1, 1, 1, 4};
  EXPECT_EQ(ExpandIntoBuffer(ReplacementFormat("<$1$1>"),
                             MatchView{subject, groups, 2, 0}),
            "<aaaaaa>");
}

struct LoopCase {
  std::string text;
  std::string pattern;
  std::string format;
};

// The bounds of `found`'s groups in the expander's layout, counted from
// `origin` in the text.
template <class Offset>
std::vector<Offset> GroupBounds(const std::smatch& found, std::size_t origin) {
  std::vector<Offset> bounds;
  for (std::size_t g = 0; g < found.size(); ++g) {
    if (!found[g].matched) {
      bounds.insert(bounds.end(), 2, kUnsetBound<Offset>);
      continue;
    }
    bounds.push_back(static_cast<Offset>(found.position(g) - origin));
    bounds.push_back(static_cast<Offset>(bounds.back() + found.length(g)));
  }
  return bounds;
}

// A loop's first match of `pattern` in `text` expanded as the loops do where
// they reserve SlackReserved's room: into ExpandedSize plus kSlack bytes
// exactly, told how much text follows the match.
std::string ExpandWithSlack(const LoopCase& c) {
  std::smatch found;
  EXPECT_TRUE(std::regex_search(c.text, found, std::regex(c.pattern)));
  const std::vector<uint32_t> bounds =
      GroupBounds<uint32_t>(found, found.position(0));
  const std::optional<ReplacementFormat> within =
      ReplacementFormat(c.format).WithinMatch(0, found.size() - 1);
  EXPECT_TRUE(within.has_value());
  const std::size_t at = found.position(0);
  const std::size_t length = found.length(0);
  std::string out(within->ExpandedSize(length) + SlackReserved::kSlack, '\0');
  char* end = ExpandFormat(
      *within, out.data(),
      LoopMatch{c.text.data() + at, length, bounds.data(), c.text.size() - at},
      SlackReserved());
  EXPECT_LE(end, out.data() + within->ExpandedSize(length));
  out.resize(end - out.data());
  return out;
}

class WideExpansionTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(WideExpansionTest, ExpandsLikeStdRegexFormat) {
  const LoopCase& c = GetParam();
  EXPECT_EQ(ExpandWithSlack(c),
            std::regex_replace(c.text, std::regex(c.pattern), c.format,
                               std::regex_constants::format_first_only |
                                   std::regex_constants::format_no_copy));
}

// Matches with the text going on past them and ending right at them or
// within 16 bytes (for some of their groups only, after others read wide),
// groups and literals past 16 bytes, unset groups.
INSTANTIATE_TEST_SUITE_P(
    Table, WideExpansionTest,
    ::testing::Values(
        LoopCase{"shipped 2023-10-05", "(\\d{4})-(\\d{2})-(\\d{2})",
                 "$3/$2/$1"},
        LoopCase{"2023-10-05 shipped, and the rest of the row",
                 "(\\d{4})-(\\d{2})-(\\d{2})", "$3/$2/$1 ($&)"},
        LoopCase{"ab", "(a)(x)?b", "[$2|$1]"},
        LoopCase{"xaby", "(a)(x)?b", "$2$1$2"},
        LoopCase{"xab and the text going on", "(a)(x)?b", "$2$1$2"},
        LoopCase{"ab cdefghijklmnop", "(\\w+) (\\w+)", "$1-$2=$1"},
        LoopCase{"ab cdefghijklmnopqrstuvwxyz and on", "(\\w+) (\\w+)",
                 "$1-$2=$1"},
        LoopCase{"key=value",
                 "(\\w+)=(\\w+)", "a literal past sixteen bytes: $2, then $1"},
        LoopCase{"abcdefghijklmnopqrstuvwxyz", "(\\w+)", "<$1>"},
        LoopCase{std::string(20, 'x'), "(x+)", "$1|$1"},
        LoopCase{std::string(40, 'x') + "y", "(x+)", "$1|$1"},
        LoopCase{std::string(60, 'x'), "(x+)", "$1$1"},
        LoopCase{"-" + std::string(47, 'x') + "(" + std::string(48, 'x'),
                 "-(x+)", "$1"}));

// A searching engine's first match of `pattern` in `text` expanded as the
// walk does (match_walk.h), into a buffer that starts empty.
std::string ExpandSearched(const LoopCase& c) {
  std::smatch found;
  EXPECT_TRUE(std::regex_search(c.text, found, std::regex(c.pattern)));
  const std::vector<std::size_t> bounds = GroupBounds<std::size_t>(found, 0);
  return ExpandIntoBuffer(ReplacementFormat(c.format),
                          MatchView{c.text, bounds.data(), found.size(), 0});
}

class SearchedExpansionTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SearchedExpansionTest, ExpandsLikeStdRegexFormat) {
  const LoopCase& c = GetParam();
  EXPECT_EQ(ExpandSearched(c),
            std::regex_replace(c.text, std::regex(c.pattern), c.format,
                               std::regex_constants::format_first_only |
                                   std::regex_constants::format_no_copy));
}

// Groups and literals in turn with the text going on past the match or
// ending within 16 bytes of a group, groups past 16 bytes, unset groups,
// groups the pattern does not have, a group a lookahead captures past the
// match, literals past 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchedExpansionTest,
    ::testing::Values(
        LoopCase{"bread 2.49, butter 13.05", "(\\d+)\\.(\\d{2})",
                 "$1,$2 EUR"},
        LoopCase{"due 2024-01-31", "(\\d{4})-(\\d{2})-(\\d{2})",
                 "$3/$2/$1 ($&)"},
        LoopCase{"xab and the text going on", "(a)(x)?b", "[$2|$1|$3]"},
        LoopCase{"ab cdefghijklmnopqrstuvwxyz and on", "(\\w+) (\\w+)",
                 "$2-$1=$2"},
        LoopCase{"a" + std::string(40, 'b') + "c", "a(?=(b+c))", "<$1$1>"},
        LoopCase{"key=value and on", "(\\w+)=(\\w+)",
                 "a literal past sixteen bytes: $2, then $1"}));

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
