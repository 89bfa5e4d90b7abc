#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"

#include <gtest/gtest.h>

#include <locale>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>

#include "printable.h"
#include "reference.h"
#include "rewrite_case.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Loop = ShapeRewriter::Loop;

using loops_test::StdRegexReplace;

// A rewrite and the loop expected to make it.
struct ShapeCase : loops_test::RewriteCase {
  Loop loop;
};

// Without it gtest prints the bytes of a case, padding included, which
// valgrind reports as uninitialised.
void PrintTo(const ShapeCase& c, std::ostream* os) {
  loops_test::PrintTo(static_cast<const loops_test::RewriteCase&>(c), os);
  *os << " loop " << static_cast<int>(c.loop);
}

class RewriteTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RewriteTest, MatchesStdRegexReplace) {
  const ShapeCase& c = GetParam();
  const auto shape = ShapeRewriter::Create(c.pattern, c.icase, c.format);
  ASSERT_NE(shape, nullptr) << c.pattern;
  EXPECT_EQ(shape->loop(), c.loop) << c.pattern;
  loops_test::ExpectRewrite(c, shape->Rewrite(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Literals, RewriteTest,
    ::testing::Values(
        ShapeCase{"&amp;", false, "&", "a &amp; b &amp;amp;", "a & b &amp;",
                  Loop::kLiteral},
        ShapeCase{"b", false, "X", "abcb", "aXcX", Loop::kLiteral},
        ShapeCase{"b", false, "[$&]", "abcb", "a[b]c[b]", Loop::kLiteral},
        ShapeCase{"b", false, "$$", "abcb", "a$c$", Loop::kLiteral},
        ShapeCase{"aa", false, "-", "aaaaa", "--a", Loop::kLiteral},
        ShapeCase{"\\.", false, "$&$&", "a.b..", "a..b....", Loop::kLiteral},
        ShapeCase{"AmP", true, "<$0>", "amp AMP aMp am", "<amp> <AMP> <aMp> am",
                  Loop::kSequence},
        ShapeCase{"xy", false, "", "", "", Loop::kLiteral}));

// Rows long enough for the literal search to scan blocks of positions:
// matches straddling a block's edge, in the last (overlapping) block, back
// to back, candidates whose first and last bytes agree but not the middle,
// and a literal longer than a block.
INSTANTIATE_TEST_SUITE_P(
    LongRowLiterals, RewriteTest,
    ::testing::Values(
        ShapeCase{"&amp;", false, "&",
                  "Fish &amp; Chips &amp; Mushy Peas &amp; more",
                  "Fish & Chips & Mushy Peas & more", Loop::kLiteral},
        ShapeCase{"aa", false, "-", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                  "----------------a", Loop::kLiteral},
        ShapeCase{"abc", false, "<$&>", "..............abc..............abc",
                  "..............<abc>..............<abc>", Loop::kLiteral},
        ShapeCase{"axc", false, "-", "abcabcabcabcabcabcaxcabcabcaxc",
                  "abcabcabcabcabcabc-abcabc-", Loop::kLiteral},
        ShapeCase{"x", false, "", "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x",
                  ".................", Loop::kLiteral},
        ShapeCase{"0123456789abcdefghij", false, "#",
                  "0123456789abcdefghi 0123456789abcdefghij0123456789abcdef"
                  "ghij 0123456789abcdefghiJ",
                  "0123456789abcdefghi ## 0123456789abcdefghiJ",
                  Loop::kLiteral},
        ShapeCase{"ab", false, "", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxab",
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", Loop::kLiteral}));

INSTANTIATE_TEST_SUITE_P(
    Classes, RewriteTest,
    ::testing::Values(
        ShapeCase{"[^0-9]+", false, "", "tel: +1 (555) 010", "1555010",
                  Loop::kRunsToConstant},
        ShapeCase{"\\s+", false, " ", " a \t\n b  ", " a b ",
                  Loop::kRunsToConstant},
        ShapeCase{"[-_]", false, " ", "a-b_c", "a b c", Loop::kSequence},
        ShapeCase{"x*", false, "-", "ab", "-a-b-", Loop::kRepeat},
        ShapeCase{"x*", false, "-", "xxa", "--a-", Loop::kRepeat},
        ShapeCase{"x*?", false, "-", "xxa", "-----a-", Loop::kRepeat},
        ShapeCase{"x+?", false, "-", "xxa", "--a", Loop::kRepeat},
        ShapeCase{"a{0}", false, "-", "ab", "-a-b-", Loop::kRepeat},
        ShapeCase{"\\d{2}", false, "<$&>", "12345", "<12><34>5", Loop::kRepeat},
        ShapeCase{"\\d{2,3}", false, "<$&>", "1234567", "<123><456>7",
                  Loop::kRepeat},
        ShapeCase{"\\d{3,}?", false, "<$&>", "12 1234567", "12 <123><456>7",
                  Loop::kRepeat},
        ShapeCase{"x*", false, "-", "", "-", Loop::kRepeat}));

INSTANTIATE_TEST_SUITE_P(
    Anchored, RewriteTest,
    ::testing::Values(
        ShapeCase{"^\\s+|\\s+$", false, "", "  a b  ", "a b", Loop::kEdges},
        ShapeCase{"^\\s+|\\s+$", false, "", "   ", "", Loop::kEdges},
        ShapeCase{"^\\s+|\\s+$", false, "<$&>", "a b", "a b", Loop::kEdges},
        ShapeCase{"^\\s+|\\s+$", false, "<$&>", " a ", "< >a< >", Loop::kEdges},
        ShapeCase{"^[ab]+|[bc]+$", false, "<$&>", "bbb", "<bbb>", Loop::kEdges},
        ShapeCase{"^[ab]+|[bc]+$", false, "<$&>", "abcc", "<ab><cc>",
                  Loop::kEdges},
        ShapeCase{"^a{2,}|b{2,}?$", false, "-", "abaabb", "abaa-",
                  Loop::kEdges},
        ShapeCase{"\\s+$|^\\s+", false, "-", " a ", "-a-", Loop::kAnchored},
        ShapeCase{"[bc]+$|^[ab]+", false, "<$&>", "bbc", "<bbc>",
                  Loop::kAnchored},
        ShapeCase{"^\\s*|\\s*$", false, "-", "  ab  ", "-ab--",
                  Loop::kAnchored},
        ShapeCase{"\\s*$|^\\s+", false, "-", "  a  ", "-a--", Loop::kAnchored},
        ShapeCase{"^0+", false, "", "000120", "120", Loop::kEdges},
        ShapeCase{"\\s*$", false, "-", "ab  ", "ab--", Loop::kAnchored},
        ShapeCase{"^$", false, "N/A", "", "N/A", Loop::kAnchored},
        ShapeCase{"^$", false, "N/A", "x", "x", Loop::kAnchored},
        ShapeCase{"$", false, "<$&>", "abc", "abc<>", Loop::kAnchored},
        ShapeCase{"^", false, "<$&>", "abc", "<>abc", Loop::kAnchored},
        ShapeCase{"a$|^a", false, "[$&]", "a", "[a]", Loop::kAnchored},
        ShapeCase{"^a*?", false, "-", "aab", "--ab", Loop::kAnchored},
        ShapeCase{"x{1,2}$", false, "-", "axxx", "ax-", Loop::kAnchored}));

// A sequence then a greedy run: the run takes every byte of its class, runs
// over later occurrences of the sequence, may be empty or have to reach a
// minimum (a start that falls short is passed for the next one), and stops
// at the end of the text.
INSTANTIATE_TEST_SUITE_P(
    SequenceThenRun, RewriteTest,
    ::testing::Values(
        ShapeCase{"//.*", false, "", "a = 1; // one\nb // two // 2\r\n//",
                  "a = 1; \nb \r\n", Loop::kSequenceThenRun},
        ShapeCase{"//.*", false, "<$&>", "x///y\n/ /", "x<///y>\n/ /",
                  Loop::kSequenceThenRun},
        ShapeCase{"#\\d+", false, "[$&]", "#1 # #22#3 ##4",
                  "[#1] # [#22][#3] #[#4]", Loop::kSequenceThenRun},
        ShapeCase{"ab{2,}", false, "-", "ab abb aabbbab abbb", "ab - a-ab -",
                  Loop::kSequenceThenRun},
        ShapeCase{"(?:Ab)[0-9]*", true, "<$0>", "ab1 AB22x aB",
                  "<ab1> <AB22>x <aB>", Loop::kSequenceThenRun},
        ShapeCase{"x\\s*", false, "$$", "", "", Loop::kSequenceThenRun}));

TEST(ShapeRewriterTest, RefusesWhatTheGeneralEngineMustDo) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      {"a|b", "X"},      {"(a)", "X"},     {"[a-z]+", "$1"},
      {"(a)\\1", "X"},   {"\\s+", "$`"},   {"\\s+", "$'"},
      {"[a", "X"},       {"a\\b", "X"},    {"a(?=b)", "X"},
      {"a.*?", "X"},     {"a.{0,5}", "X"}, {"a.*b", "X"},
      {"a(b*)", "X"},    {"a.*|b", "X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShapeRewriter::Create(c.pattern, false, c.format), nullptr)
        << c.pattern << " with " << c.format;
  }
}

// The loops take their byte sets from the pattern as the regex's locale
// reads it: under Latin-1, 0xE4 is a word character and folds to 0xC4.
TEST(ShapeRewriterTest, ServesEachLocaleWithItsOwnByteSets) {
  const auto installed = testing_support::InstalledLocale(
      testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const std::locale& latin1 = *installed;
  const std::string text = "a\xe4" "b \xc4\xe4 c";
  for (const std::locale& locale : {std::locale::classic(), latin1}) {
    for (const auto& [pattern, icase] :
         {std::pair<const char*, bool>{"\\w+", false}, {"\xe4", true}}) {
      const auto shape = ShapeRewriter::Create(pattern, icase, "<$&>", locale);
      ASSERT_NE(shape, nullptr) << pattern;
      EXPECT_EQ(shape->Rewrite(text),
                StdRegexReplace(pattern, icase, "<$&>", text, locale))
          << pattern << " under " << locale.name();
    }
  }
}

// std::regex recurses per byte on these; the loops must not use the stack,
// and must grow the result when expansions outrun the text.
TEST(ShapeRewriterTest, RewritesLongTexts) {
  const size_t n = size_t{4} << 20;
  const std::string letters(n, 'q');

  EXPECT_EQ(ShapeRewriter::Create("[a-z]+", false, "X")->Rewrite(letters), "X");
  EXPECT_EQ(ShapeRewriter::Create("[a-z]{2}", false, "")->Rewrite(letters), "");
  EXPECT_EQ(ShapeRewriter::Create("q", false, "")->Rewrite(letters), "");

  const std::string padded = "  " + letters + " \t";
  EXPECT_EQ(ShapeRewriter::Create("^\\s+|\\s+$", false, "")->Rewrite(padded),
            letters);

  std::string dashed = "-";
  for (size_t i = 0; i < n; ++i) dashed += "q-";
  EXPECT_EQ(ShapeRewriter::Create("x*", false, "-")->Rewrite(letters), dashed);

  const std::string tripled(3 * n, 'q');
  EXPECT_EQ(ShapeRewriter::Create("q", false, "$&$&$&")->Rewrite(letters),
            tripled);
  EXPECT_EQ(ShapeRewriter::Create("q+?", false, "$&$&$&")->Rewrite(letters),
            tripled);
}

// A run read sixteen bytes at a time: it ends at each lane of a block, at
// the text's end within a block and on one, and runs over later
// occurrences of the sequence; against std::regex_replace line by line.
TEST(ShapeRewriterTest, RunsEndAtEveryLane) {
  for (const char* pattern : {"//.*", "#[^\\n#]*", "ab\\d+"}) {
    const auto shape = ShapeRewriter::Create(pattern, false, "<$&>");
    ASSERT_NE(shape, nullptr) << pattern;
    ASSERT_EQ(shape->loop(), ShapeRewriter::Loop::kSequenceThenRun);
    const std::regex regex(pattern);
    for (size_t run = 0; run < 40; ++run) {
      for (const char* end : {"", "\n", "\r\nx", "#", "ab1"}) {
        const std::string text = std::string("a //#ab") +
                                 std::string(run, '7') + "//" +
                                 std::string(run % 17, '/') + end;
        EXPECT_EQ(shape->Rewrite(text),
                  std::regex_replace(text, regex, "<$&>"))
            << pattern << " on " << text;
      }
    }
  }
}

// The literal and sequence loops search for their rarest-looking bytes
// (an inner byte of a UTF-8 literal, the last letter of "[a-z]shing"),
// blocks at a time: matches and near misses at every offset from a block's
// edge, at the text's start and end, and overlapping candidates.
TEST(ShapeRewriterTest, FindsLiteralsByTheirRarestBytes) {
  const struct {
    const char* pattern;
    bool icase;
    const char* match;
    const char* near_miss;
  } cases[] = {
      {"[a-z]shing", false, "fishing", "fishinG"},
      {"Twain", true, "tWAIN", "Twai "},
      {"tHa[Nt]", false, "tHaN", "tHaG"},
      {"\xd0\xa5\xd0\xbe\xd0\xbb\xd0\xbc\xd1\x81", false,
       "\xd0\xa5\xd0\xbe\xd0\xbb\xd0\xbc\xd1\x81",
       "\xd0\xa5\xd0\xbe\xd0\xbb\xd0\xbc\xd1\x82"},
      {"\xd0\xa5[\xd0\xd1]\xbe", false, "\xd0\xa5\xd1\xbe",
       "\xd0\xa5\xd2\xbe"},
      {"x;\\t", false, "x;\t", ";;\t"},
      {"aab", false, "aab", "aaab"},
  };
  for (const auto& c : cases) {
    const auto loop = ShapeRewriter::Create(c.pattern, c.icase, "<$&>");
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (const size_t size : {0u, 5u, 31u, 100u, 700u}) {
      std::string text;
      for (size_t i = 0; text.size() < size; ++i) {
        text += i % 3 == 0 ? c.near_miss : c.match;
        text += std::string(i % 19, i % 2 == 0 ? ' ' : 'e');
      }
      for (const std::string& row :
           {text, text + c.match, std::string(c.match) + text,
            text + c.near_miss}) {
        EXPECT_EQ(loop->Rewrite(row),
                  StdRegexReplace(c.pattern, c.icase, "<$&>", row))
            << c.pattern << " on " << row.size() << " bytes";
      }
    }
  }
}

TEST(ShapeRewriterTest, StopsAtTheEndOfAView) {
  const std::string buffer = "ab  cd  ef";
  const std::string_view view(buffer.data(), 4);  // "ab  "
  EXPECT_EQ(ShapeRewriter::Create("\\s+", false, "_")->Rewrite(view), "ab_");
  EXPECT_EQ(ShapeRewriter::Create("\\s+$", false, "")->Rewrite(view), "ab");
  EXPECT_EQ(ShapeRewriter::Create("b  c", false, "")->Rewrite(view), "ab  ");
  EXPECT_EQ(ShapeRewriter::Create("x*", false, "")->Rewrite(std::string_view()),
            "");
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
