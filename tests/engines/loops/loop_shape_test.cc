#include "fg/custom_ops/regex_replace/engines/loops/loop_shape.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "printable.h"

namespace fg {
namespace regex_replace_internal {
namespace {

struct ShapeCase {
  std::string pattern;
  bool icase;
  bool accepted;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << "pattern \"" << loops_test::Printable(c.pattern) << "\" icase "
      << c.icase;
}

class RecognizeShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RecognizeShapeTest, AcceptsExactlyTheListedShapes) {
  const ShapeCase& c = GetParam();
  EXPECT_EQ(RecognizeShape(c.pattern, c.icase).has_value(), c.accepted)
      << "pattern \"" << c.pattern << "\" icase " << c.icase;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecognizeShapeTest,
    ::testing::Values(
        // Literals, also with escapes and under icase.
        ShapeCase{"&amp;", false, true}, ShapeCase{"&amp;", true, true},
        ShapeCase{"\\.", false, true}, ShapeCase{"a\\.b\\$\\x41\\n", false, true},
        ShapeCase{std::string("a\0b", 3), false, true},
        ShapeCase{"]}", false, true}, ShapeCase{"\\cJ\\u0041\\0", false, true},
        // One class, repeated or not.
        ShapeCase{"[^0-9]+", false, true}, ShapeCase{"\\s+", false, true},
        ShapeCase{"[-_]", false, true}, ShapeCase{"\\d{4}", false, true},
        ShapeCase{"x{2,}", false, true}, ShapeCase{"[a-z]{1,3}?", true, true},
        ShapeCase{".*", false, true}, ShapeCase{"[[:alpha:]]*?", false, true},
        ShapeCase{"[\\]|(]+", false, true}, ShapeCase{"[\\b]", false, true},
        // Anchored, and two anchored branches.
        ShapeCase{"^\\s+", false, true}, ShapeCase{"\\s+$", false, true},
        ShapeCase{"^0+", false, true}, ShapeCase{"^\\s+|\\s+$", false, true},
        ShapeCase{"^$", false, true}, ShapeCase{"^", false, true},
        ShapeCase{"^abc$", false, true}, ShapeCase{"x$|^y", false, true},
        // A non-capturing group only groups: the tree has nothing left of it.
        ShapeCase{"(?:a)", false, true}, ShapeCase{"a(?:bc)", false, true},
        // Greedy quantifiers stacked on one character fold into one.
        ShapeCase{"a**", false, true}, ShapeCase{"[0-9]+*", false, true},
        // Unanchored, a sequence then a greedy run without maximum; not
        // lazy, bounded, anchored, nor followed by more.
        ShapeCase{"//.*", false, true}, ShapeCase{"ab+", false, true},
        ShapeCase{"#\\d{2,}", false, true}, ShapeCase{"ab+?", false, false},
        ShapeCase{"ab{1,9}", false, false}, ShapeCase{"^ab*", false, false},
        ShapeCase{"ab*$", false, false}, ShapeCase{"ab*c", false, false},
        ShapeCase{"a.*|^b", false, false},
        // Refused: alternation of unanchored branches, groups, assertions,
        // back-references, stacked quantifiers with a lazy level, misplaced
        // anchors.
        ShapeCase{"a|b", false, false}, ShapeCase{"^a|b", false, false},
        ShapeCase{"(a)", false, false}, ShapeCase{"(?:a)+b", false, false},
        ShapeCase{"(a)\\1", false, false}, ShapeCase{"\\bword", false, false},
        ShapeCase{"a\\B", false, false}, ShapeCase{"(?=a)a", false, false},
        ShapeCase{"a+b", false, false},
        ShapeCase{"a*?*", false, false}, ShapeCase{"a+?+", false, false},
        ShapeCase{"a^", false, false}, ShapeCase{"$a", false, false},
        ShapeCase{"^a|^b|^c", false, false}, ShapeCase{"", false, false},
        ShapeCase{"a{0,1000000000}", false, false},
        // Refused because std::regex rejects them.
        ShapeCase{"[a", false, false}, ShapeCase{"a{2,1}", false, false},
        ShapeCase{"*", false, false}, ShapeCase{"\\", false, false}));

TEST(RecognizeShapeTest, ReadsQuantifierBounds) {
  struct {
    const char* pattern;
    size_t min_count, max_count;
    bool lazy;
  } cases[] = {
      {"a*", 0, ShapeBranch::kNoMaximum, false},
      {"a+", 1, ShapeBranch::kNoMaximum, false},
      {"a?", 0, 1, false},
      {"a??", 0, 1, true},
      {"a{3}", 3, 3, false},
      {"a{2,}?", 2, ShapeBranch::kNoMaximum, true},
      {"a{2,5}", 2, 5, false},
  };
  for (const auto& c : cases) {
    const auto shape = RecognizeShape(c.pattern, false);
    ASSERT_TRUE(shape) << c.pattern;
    const ShapeBranch& b = shape->branches.at(0);
    EXPECT_TRUE(b.repeated) << c.pattern;
    EXPECT_EQ(b.min_count, c.min_count) << c.pattern;
    EXPECT_EQ(b.max_count, c.max_count) << c.pattern;
    EXPECT_EQ(b.lazy, c.lazy) << c.pattern;
  }
}

TEST(RecognizeShapeTest, TakesClassesFromStdRegex) {
  const auto digits = RecognizeShape("[^0-9]", false);
  ASSERT_TRUE(digits);
  const ByteTable& c = digits->branches[0].sequence.at(0);
  EXPECT_FALSE(c.Contains('5'));
  EXPECT_TRUE(c.Contains('a'));
  EXPECT_TRUE(c.Contains(0xff));
  EXPECT_EQ(c.Count(), 246);

  // Under icase an ASCII letter stands for both cases; '\b' in brackets is
  // a backspace; the escapes of a literal become their bytes.
  const auto folded = RecognizeShape("K[\\b]\\x41", true);
  ASSERT_TRUE(folded);
  const auto& seq = folded->branches[0].sequence;
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_TRUE(seq[0].Contains('k') && seq[0].Contains('K'));
  EXPECT_EQ(seq[0].Count(), 2);
  EXPECT_EQ(seq[1].Count(), 1);
  EXPECT_TRUE(seq[1].Contains('\b'));
  EXPECT_TRUE(seq[2].Contains('a') && seq[2].Contains('A'));
}

TEST(RecognizeShapeTest, ReadsAnchorsPerBranch) {
  const auto trim = RecognizeShape("^\\s+|\\s+$", false);
  ASSERT_TRUE(trim);
  ASSERT_EQ(trim->branches.size(), 2u);
  EXPECT_TRUE(trim->branches[0].at_begin);
  EXPECT_FALSE(trim->branches[0].at_end);
  EXPECT_FALSE(trim->branches[1].at_begin);
  EXPECT_TRUE(trim->branches[1].at_end);
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
