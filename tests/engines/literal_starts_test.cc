// The search for a required literal and the starts it allows, against
// their definitions checked position by position: every strategy of the
// search (memchr, SSE2 blocks with masked and range anchors, alone or
// paired with a second set, runs of byte values, byte shuffles, byte
// tables),
// the copies near the end of the text, and the cursor's memory of the last
// occurrence across the forward-moving searches of one rewrite; and the
// byte tables the search checks with.
#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_search.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"
#include "tests/support/literal_at.h"

namespace fg {
namespace regex_replace_internal {
namespace {

ByteSet SetOf(const std::string& bytes) {
  ByteSet set;
  for (const char c : bytes) set.Add(static_cast<unsigned char>(c));
  return set;
}

ByteSet Range(unsigned char low, unsigned char high) {
  ByteSet set;
  for (unsigned b = low; b <= high; ++b) set.Add(static_cast<unsigned char>(b));
  return set;
}

bool LiesAt(const std::vector<ByteSet>& sets, const std::string& text,
            std::size_t at) {
  return testing_support::LiteralLiesAt(sets, text, at);
}

std::size_t FirstAt(const std::vector<ByteSet>& sets, const std::string& text,
                    std::size_t from) {
  for (std::size_t at = from; at <= text.size(); ++at) {
    if (LiesAt(sets, text, at)) return at;
  }
  return LiteralSearch::kNone;
}

// Texts over a few bytes that the literals are made of, so that hits,
// near misses and runs of them are frequent, including at the very end.
std::string RandomText(std::mt19937* random, std::size_t length) {
  static const char kBytes[] = "cCoOlL0189-x \xe9\xc9";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += kBytes[(*random)() % (sizeof kBytes - 1)];
  }
  return text;
}

TEST(LiteralSearchTest, FindsTheFirstOccurrenceFromEveryPosition) {
  const ByteSet digit = Range('0', '9');
  const std::vector<std::vector<ByteSet>> literals = {
      {SetOf("-")},                                       // memchr
      {digit, digit, SetOf("-"), digit},                  // memchr, lanes
      {SetOf("cC"), SetOf("oO"), SetOf("lL"), SetOf("oO")},  // masked blocks
      {digit, digit},                                     // range blocks
      {SetOf("c"), SetOf("o"), SetOf("l")},               // frequent anchor
      {SetOf("cC"), digit},                   // a common anchor paired
      {SetOf("CL"), SetOf("oO")},             // a rare anchor of two bytes
      {SetOf("CL"), SetOf("x-")},                         // ... two of them
      {SetOf("CDL"), SetOf("oO")},            // ... of a range and a byte
      {SetOf("CLQZ"), SetOf("oO")},           // four runs: by shuffles
      {SetOf("cx-"), SetOf("oO")},            // a common one: byte table
      // Nine high nibbles with nine sets of low ones: no shuffle serves.
      {SetOf("\x01\x12\x23\x34\x45\x56\x67\x78\x89"), SetOf("oO")},
      {SetOf("\xe9\xc9"), SetOf("x")},                    // high bytes
      {SetOf("o"), ByteSet(), SetOf("l")},                // an empty set
      std::vector<ByteSet>(16, SetOf("oO")),              // all sixteen lanes
      std::vector<ByteSet>(20, SetOf("oOlL")),            // beyond them
  };
  std::mt19937 random(14);
  for (std::size_t l = 0; l < literals.size(); ++l) {
    const LiteralSearch search(literals[l]);
    for (int round = 0; round < 300; ++round) {
      const std::size_t length = round < 280 ? random() % 80 : 1000;
      const std::string text = RandomText(&random, length);
      for (std::size_t from = 0; from <= text.size() + 1; ++from) {
        ASSERT_EQ(search.Find(text, from), FirstAt(literals[l], text, from))
            << "literal " << l << " from " << from << " in \"" << text << "\"";
        ASSERT_EQ(search.MatchesAt(text, from), LiesAt(literals[l], text, from))
            << "literal " << l << " at " << from << " in \"" << text << "\"";
      }
    }
  }
}

// A table holds exactly its set's members, built member by member for
// small sets and byte by byte for large ones: the first and last bytes,
// both sides of the size where the way changes, and a complement.
TEST(ByteTableTest, HoldsExactlyTheSetsMembers) {
  const std::vector<ByteSet> sets = {
      ByteSet(),          SetOf(std::string(1, '\0')), SetOf("\xff"),
      SetOf(std::string("\0\xff", 2)), Range(0, 31), Range(0, 32),
      Range(200, 255),    SetOf("a").Complement(),   ByteSet().Complement(),
  };
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const ByteTable table(sets[s]);
    for (unsigned b = 0; b < 256; ++b) {
      ASSERT_EQ(table.Contains(static_cast<unsigned char>(b)),
                sets[s].Contains(static_cast<unsigned char>(b)))
          << "set " << s << " byte " << b;
    }
  }
}

ParsedPattern Parse(const std::string& pattern) {
  ParsedPattern parsed;
  std::string why_not;
  EXPECT_TRUE(ParseEcmaPattern(pattern, /*icase=*/false, std::locale::classic(),
                               &parsed, &why_not))
      << why_not;
  return parsed;
}

// The pattern's literal and the starts it allows, however common it is.
struct LiteralAndStarts {
  std::optional<RequiredLiteral> literal;
  std::optional<LiteralStarts> starts;
};

LiteralAndStarts FindLiteralAndStarts(const char* pattern) {
  const ParsedPattern parsed = Parse(pattern);
  return {FindRequiredLiteral(parsed.root),
          LiteralStarts::For(parsed.root, 1.0)};
}

// The starts a cursor names, asked in increasing order as a rewrite asks,
// against the occurrences of the pattern's literal found position by
// position: at a fixed distance, at a varying one, and for patterns
// anchored at ^, where only the asked position itself can be a start.
TEST(LiteralStartsTest, NamesExactlyThePositionsTheLiteralAllows) {
  const std::size_t kNone = LiteralStarts::kNone;
  std::mt19937 random(15);
  for (const char* pattern : {"[\\s\\S]{2}-0", "x*-0", "^co-", "^o*-", "lo"}) {
    const LiteralAndStarts found = FindLiteralAndStarts(pattern);
    const std::optional<RequiredLiteral>& literal = found.literal;
    const std::optional<LiteralStarts>& starts = found.starts;
    ASSERT_TRUE(literal.has_value() && starts.has_value()) << pattern;
    const std::vector<ByteSet>& sets = literal->sets;
    for (int round = 0; round < 200; ++round) {
      const std::string text = RandomText(&random, random() % 60);
      LiteralStarts::Cursor cursor(*starts, text);
      for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 3) {
        std::size_t expected = kNone;
        if (literal->at_text_begin && !literal->distance) {
          expected = from;  // only `from` can hold a match: nothing to scan
        } else if (literal->at_text_begin) {
          if (LiesAt(sets, text, from + *literal->distance)) expected = from;
        } else if (!literal->distance) {
          if (FirstAt(sets, text, from) != kNone) expected = from;
        } else {
          const std::size_t at = FirstAt(sets, text, from + *literal->distance);
          if (at != kNone) expected = at - *literal->distance;
        }
        ASSERT_EQ(cursor.Next(from), expected)
            << pattern << " from " << from << " in \"" << text << "\"";
      }
    }
  }
}

// Where the distance varies within bounds, the windows a cursor names, asked
// in increasing order as a rewrite asks, against the positions checked one
// by one: the first names the first position from which the literal lies
// within the bounds, the last the first occurrence's nearest start.
TEST(LiteralStartsTest, WindowsHoldEveryStartTheBoundsAllow) {
  std::mt19937 random(17);
  for (const char* pattern :
       {"[\\s\\S]{0,3}-0", "(?:co|l)o?-", "[\\s\\S]{1,4}lo", "[^-]{2,5}-"}) {
    const LiteralAndStarts found = FindLiteralAndStarts(pattern);
    const std::optional<RequiredLiteral>& literal = found.literal;
    const std::optional<LiteralStarts>& starts = found.starts;
    ASSERT_TRUE(literal.has_value() && starts.has_value()) << pattern;
    ASSERT_TRUE(starts->names_window_starts()) << pattern;
    const std::size_t min = literal->min_distance;
    const std::size_t max = *literal->max_distance;
    ASSERT_EQ(starts->window_size(), max - min + 1) << pattern;
    // Whether a match may start at `at`: the literal within the bounds.
    const auto allowed = [&](const std::string& text, std::size_t at) {
      for (std::size_t d = min; d <= max; ++d) {
        if (LiesAt(literal->sets, text, at + d)) return true;
      }
      return false;
    };
    for (int round = 0; round < 200; ++round) {
      const std::string text = RandomText(&random, random() % 60);
      LiteralStarts::Cursor cursor(*starts, text);
      std::size_t from = 0;
      for (;;) {
        std::size_t first = 0;
        std::size_t last = 0;
        const bool found = cursor.NextWindow(from, &first, &last);
        std::size_t expected = from;
        while (expected <= text.size() && !allowed(text, expected)) ++expected;
        ASSERT_EQ(found, expected <= text.size())
            << pattern << " from " << from << " in \"" << text << "\"";
        if (!found) break;
        ASSERT_EQ(first, expected)
            << pattern << " from " << from << " in \"" << text << "\"";
        const std::size_t at = FirstAt(literal->sets, text, from + min);
        ASSERT_EQ(last, at - min)
            << pattern << " from " << from << " in \"" << text << "\"";
        from = random() % 2 == 0 ? last + 1 : first + 1 + random() % 3;
      }
    }
  }
}

TEST(LiteralStartsTest, TooCommonALiteralIsNotSearchedFor) {
  const ParsedPattern common = Parse("e\\w");
  EXPECT_TRUE(LiteralStarts::For(common.root, 1.0).has_value());
  EXPECT_FALSE(LiteralStarts::For(common.root, 1.0 / 64).has_value());
  EXPECT_FALSE(LiteralStarts::For(Parse("x*").root, 1.0).has_value());
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
