// The bytes lookahead bodies can read far through: those of their repeats
// of many turns in all and, for a backreference, every byte; nothing where
// every body reads a bounded stretch.
#include "fg/custom_ops/regex_replace/pattern/lookahead_reach.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "tests/support/parsed_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

constexpr std::size_t kManyTurns = 256;

// A pattern and what the reach must hold: found or not, and when found,
// bytes inside it and bytes outside.
struct ReachCase {
  const char* pattern;
  bool found;
  const char* inside;
  const char* outside;
};

void ExpectReach(const ReachCase& c, const std::optional<ByteSet>& bytes) {
  ASSERT_EQ(bytes.has_value(), c.found) << c.pattern;
  if (!c.found) return;
  for (const char* b = c.inside; *b != 0; ++b) {
    EXPECT_TRUE(bytes->Contains(static_cast<unsigned char>(*b)))
        << c.pattern << " " << *b;
  }
  for (const char* b = c.outside; *b != 0; ++b) {
    EXPECT_FALSE(bytes->Contains(static_cast<unsigned char>(*b)))
        << c.pattern << " " << *b;
  }
}

std::optional<ByteSet> BytesOf(const char* pattern) {
  return LookaheadReachBytes(testing_support::ParsedOrFail(pattern).root, kManyTurns);
}

TEST(LookaheadReachTest, FindsTheBytesBodiesReadFarThrough) {
  const ReachCase cases[] = {
      {"[a-z]{0,3}ing(?=.*q)", true, "a q", "\n"},
      {"n(?=[^.]*\\d)", true, "a 7", "."},
      {"\\w+(?=\\s*:)", true, " \t", "a:"},
      {"x(?!(?:ab|c)+d)", true, "abc", "dx"},
      // Counts that multiply past the many turns, and a nested body.
      {"x(?=(?:a{0,20}){0,20}b)", true, "a", "bx"},
      {"x(?=y(?=z+))", true, "z", "xy"},
      // A backreference reads as long as its group: any byte.
      {"(a+)(?=\\1)", true, "a\n\x80", ""},
      // Bodies of few turns, and repeats outside every body.
      {"x(?=y{0,200})", false, "", ""},
      {"x(?=(?:ab){0,16}c)", false, "", ""},
      {".*(?=q)", false, "", ""},
      {"(?:a(?=b))*", false, "", ""},
      {"[a-z]+ing", false, "", ""},
  };
  for (const ReachCase& c : cases) ExpectReach(c, BytesOf(c.pattern));
}

// A pattern with a lookahead and no backreference counts as a body of its
// own: its repeats outside the lookaheads read far too.
TEST(LookaheadReachTest, PatternsWithALookaheadReadFarThroughTheirRepeats) {
  const ReachCase cases[] = {
      {"[a-z]+.*q(?!x)", true, "a q", "\n"},
      {"(?:s|i)\\d+(?=y)", true, "7", "siy"},
      {"\\w+(?=\\s*:)", true, "a \t", ":"},
      // No lookahead: RE2's automaton serves such patterns, and only
      // lookahead bodies count where a backreference is there.
      {"[a-z]+.*q", false, "", ""},
      {"(\\w+) \\1(?=x)", false, "", ""},
      {"(a)(?=b*)\\1", true, "b", "a"},
      {"x{0,200}(?=y)", false, "", ""},
  };
  for (const ReachCase& c : cases) ExpectReach(c, FarReachBytes(
        testing_support::ParsedOrFail(c.pattern).root, kManyTurns));
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
