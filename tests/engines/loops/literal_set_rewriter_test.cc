#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"
#include "printable.h"
#include "reference.h"
#include "rewrite_case.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using loops_test::RewriteCase;
using loops_test::StdRegexReplace;

class LiteralSetRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(LiteralSetRewriteTest, MatchesStdRegexReplace) {
  const RewriteCase& c = GetParam();
  const auto loop = LiteralSetRewriter::Create(c.pattern, c.icase, c.format);
  ASSERT_NE(loop, nullptr) << c.pattern;
  loops_test::ExpectRewrite(c, loop->Rewrite(c.text));
}

// The first alternative in pattern order that holds wins, not the longest.
INSTANTIATE_TEST_SUITE_P(
    Order, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"a|an|ant", false, "<$&>", "an ant a", "<a>n <a>nt <a>"},
        RewriteCase{"ant|an|a", false, "<$&>", "an ant a", "<an> <ant> <a>"},
        // "a" then \b fails inside "an"; "an" is tried next and holds.
        RewriteCase{"\\b(?:a|an|ant)\\b", false, "<$&>", "an ant a anth",
                    "<an> <ant> <a> anth"},
        RewriteCase{"(?:a|an)\\b", false, "<$&>", "an", "<an>"},
        RewriteCase{"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, "",
                    "The end of the story, and a moral for the reader.",
                    "The end   story,   moral   reader."},
        RewriteCase{"\\b(?:alpha|bravo|charlie)\\b", false, "*",
                    "alphabet alpha bravo, charlie!", "alphabet * *, *!"},
        // Alternatives longer than one 8-byte compare, and at the text's
        // end, where fewer than 8 bytes are left.
        RewriteCase{"\\b(?:internationalization|international|inter)\\b",
                    false, "<$&>",
                    "international internationalization interx inter",
                    "<international> <internationalization> interx <inter>"},
        // A word list: the first alternative that spells the whole word.
        RewriteCase{"\\b(?:a|an)\\b", false, "<$&>", "an a ana", "<an> <a> ana"},
        RewriteCase{"\\b(?:an|AN|An)\\b", true, "<$&>", "aN An", "<aN> <An>"},
        RewriteCase{"\\b(?:(an)|(AN))\\b", false, "[$1|$2]", "AN an",
                    "[|AN] [an|]"},
        // Nested groups are one ordered list.
        RewriteCase{"x(?:)|(?:a|(?:ab|b))", false, "<$&>", "abx",
                    "<a><b><x>"}));

// Assertions around the group or around single alternatives, where a
// search starts and after an empty match.
INSTANTIATE_TEST_SUITE_P(
    Assertions, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"^(?:GET|POST)\\b", false, "<$&>", "GET /GET GET",
                    "<GET> /GET GET"},
        RewriteCase{"^(?:GET|POST)\\b", false, "<$&>", "GETS", "GETS"},
        RewriteCase{"(?:foo|bar)$", false, "<$&>", "foo bar", "foo <bar>"},
        RewriteCase{"\\B(?:a|b)", false, "<$&>", "ab a", "a<b> a"},
        RewriteCase{"\\b", false, "|", "ab cd", "|ab| |cd|"},
        // The retry after the empty match at 1 runs without the text
        // before it: ^ holds there and \B sees no word byte on its left.
        RewriteCase{"\\B|^y", false, "<$&>", "zy", "z<><y>"},
        RewriteCase{"\\b(?:\\.|x)", false, "<$&>", "a.x .x", "a<.><x> .<x>"},
        RewriteCase{"\\bcat\\b", false, "dog", "cat concat cat.",
                    "dog concat dog."}));

// Empty alternatives: the empty match, then the retry for a non-empty one
// at the same position, then one byte further on.
INSTANTIATE_TEST_SUITE_P(
    EmptyAlternatives, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"(?:x|)", false, "-", "axb", "-a--b-"},
        RewriteCase{"(?:|x)", false, "-", "x", "---"},
        RewriteCase{"(?:|x)", false, "-", "", "-"},
        RewriteCase{"(?:ab|a|)", false, "<$&>", "aab", "<a><ab><>"},
        RewriteCase{"\\b(?:|a)\\b", false, "<$&>", "a b", "<><a><> <>b<>"},
        RewriteCase{"(?:a|$)", false, "<$&>", "ba", "b<a><>"}));

// icase folds through the tree's byte sets; "$1" is the match where the
// one group encloses the alternation.
INSTANTIATE_TEST_SUITE_P(
    CaseAndGroups, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"\\b(?:get|post)\\b", true, "[$&]", "GET Post posted",
                    "[GET] [Post] posted"},
        RewriteCase{"(?:A|b)", true, "-", "aAbB", "----"},
        RewriteCase{"(foo|bar)", false, "<$1>", "foobar baz", "<foo><bar> baz"},
        RewriteCase{"\\b(foo|bar)\\b", false, "$01!", "foo bar", "foo! bar!"},
        RewriteCase{"^(foo|)", false, "[$1|$&]", "foo", "[foo|foo]"},
        RewriteCase{"(?:a|b)", false, "$$$0$00", "ab", "$aa$bb"}));

// Sequences, optional and counted pieces and groups anywhere are spelled
// out into literals in the order std::regex tries them: a greedy piece
// with its round first, a lazy one without, the first piece's choice
// varying slowest. Each literal knows where its groups lie; a group that
// took no part expands to nothing.
INSTANTIATE_TEST_SUITE_P(
    SpelledOut, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"\\bcolou?r\\b", true, "COLOR",
                    "The Colour of the sky, a COLOR and the colours",
                    "The COLOR of the sky, a COLOR and the colours"},
        RewriteCase{"(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1",
                    "on 2024-03-15, 12024-03-15 and 2024-3-15.",
                    "on 15/03/2024, 115/03/2024 and 2024-3-15."},
        RewriteCase{"a(b)?(c)", false, "[$1|$2]", "abc ac", "[b|c] [|c]"},
        RewriteCase{"a(b)?" "?(b?)", false, "[$1|$2]", "ab", "[|b]"},
        RewriteCase{"(a)|b(c)?", false, "[$1|$2]", "abcb", "[a|][|c][|]"},
        RewriteCase{"((a|b)c)(d)", false, "$3$2$1", "acdbcd", "daacdbbc"},
        RewriteCase{"(?:a|ab)(?:c|bcd)", false, "<$&>", "abcd", "<abcd>"},
        RewriteCase{"x{2,3}", false, "<$&>", "xxxxx", "<xxx><xx>"},
        RewriteCase{"x{2,3}?", false, "<$&>", "xxxxx", "<xx><xx>x"},
        RewriteCase{"(?:ab|a){1,2}", false, "<$&>", "aba abab",
                    "<aba> <abab>"},
        RewriteCase{"\\b(?:Mr|Mrs)\\.? (\\w)", false, "$1.",
                    "Mrs Smith and Mr. Jones", "S.mith and J.ones"},
        RewriteCase{"(\\d{1,3})(?:,(\\d{3}))?", false, "<$1$2>",
                    "1,234 56,7", "<1234> <56>,<7>"},
        RewriteCase{"^(ftp|https?)://", false, "$1:", "https://x http://",
                    "https:x http://"},
        RewriteCase{"a{0}(b)", false, "<$1>", "ab", "a<b>"}));

// Rows longer than the 16-byte blocks of the candidate search: matches at
// block edges, in the tail, and a candidate byte at every position.
INSTANTIATE_TEST_SUITE_P(
    LongRows, LiteralSetRewriteTest,
    ::testing::Values(
        RewriteCase{"\\b(?:the|a|an|and)\\b", false, "_",
                    "xxxxxxxxxxxxxx the xxxxxxxxxxx an xxxxxxxxxxxxxx a and",
                    "xxxxxxxxxxxxxx _ xxxxxxxxxxx _ xxxxxxxxxxxxxx _ _"},
        RewriteCase{"(?:aab|ab)", false, "-",
                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-"},
        RewriteCase{"\\B(?:aa|a)", false, "-",
                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "a----------------"}));

TEST(LiteralSetRewriterTest, RefusesOtherShapesAndFormats) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      // Unbounded repeats, assertions between bytes, rounds that may be
      // empty, a group set by several rounds, lookaheads, backreferences.
      {"(?:a|b)+", "X"},
      {"(?:a|b*)", "X"},
      {"a\\bb", "X"},
      {"a$b", "X"},
      {"(?:a|)?", "X"},
      {"(?:\\b)?a", "X"},
      {"(a){2}", "X"},
      {"(?:(a)|b){1,2}", "X"},
      {"(?=a)b|c", "X"},
      {"(a)\\1|b", "X"},
      // More literals, longer ones, or more bytes to compare at one
      // position, than the loop takes.
      {"[ab]{1,300}[cd]{1,300}", "X"},
      {"a{2000}", "X"},
      {"(?:a{40}){40}", "X"},
      {"a{1,200}b", "X"},
      {"(?:a|b){16}", "X"},
      // Groups the pattern lacks, and the text around the match.
      {"a|b", "$1"},
      {"(a|b)", "$2"},
      {"(a)(b)", "$3"},
      {"(a|b)", "$10"},
      {"a|b", "$`"},
      {"a|b", "$'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiteralSetRewriter::Create(c.pattern, false, c.format), nullptr)
        << c.pattern << " with " << c.format;
  }
  // Literals of classes take a 256-byte table per byte: 6 of 101 bytes
  // would take more than the loop allows itself (512 bytes of classes),
  // which is seen before they are spelled. Each starts with a byte of its
  // own, so that no byte lists many.
  auto wide = [](int count) {
    std::string pattern;
    for (int i = 0; i < count; ++i) {
      char first[8];
      std::snprintf(first, sizeof first, "\\x%02x", 0x20 + i);
      pattern += (i > 0 ? "|" : "") + std::string(first) + "\\d{100}";
    }
    return pattern;
  };
  EXPECT_EQ(LiteralSetRewriter::Create(wide(6), false, "X"), nullptr);
  EXPECT_NE(LiteralSetRewriter::Create(wide(5), false, "X"), nullptr);
  // Two bytes that are no letter's two cases make a class too, though only
  // the spelled literal shows it.
  EXPECT_EQ(LiteralSetRewriter::Create("[ad]{513}", false, "X"), nullptr);
  EXPECT_NE(LiteralSetRewriter::Create("[ad]{512}", false, "X"), nullptr);
  // A literal starting with a wide class is listed under each of its
  // bytes, and every such byte walks the list: 1,024 entries at most. A
  // class of 159 bytes that ASCII text rarely holds, so that the tries per
  // byte of text stay few.
  const auto after_rare = [](const char* alternatives) {
    return std::string("[^\\x20-\\x7e\\n\\t](?:") + alternatives + ")";
  };
  EXPECT_NE(LiteralSetRewriter::Create(after_rare("a|b|c|d|e|f"), false, "X"),
            nullptr);
  EXPECT_EQ(LiteralSetRewriter::Create(after_rare("a|b|c|d|e|f|g"), false, "X"),
            nullptr);
  // The bytes compared at one position: a literal is listed under its
  // first byte, and "a{1,n}b" lists n literals of 2 to n + 1 bytes under
  // 'a', 8,127 bytes for n = 126 and 8,255 for 127, past the 8,192 the loop
  // takes. Counted before spelling as after, under either case too, where
  // each is listed under both.
  EXPECT_NE(LiteralSetRewriter::Create("a{1,126}b", false, "X"), nullptr);
  EXPECT_EQ(LiteralSetRewriter::Create("a{1,127}b", false, "X"), nullptr);
  EXPECT_NE(LiteralSetRewriter::Create("(?:a{1,126})b", true, "X"), nullptr);
  EXPECT_EQ(LiteralSetRewriter::Create("(?:a{1,127})b", true, "X"), nullptr);
  // Empty alternatives before the byte that starts the literals: what they
  // are listed under comes from further on, and each doubles the literals
  // (n * n + 3n bytes: 8,188 for n = 89, 8,370 for 90).
  EXPECT_NE(LiteralSetRewriter::Create("(?:|\\b)a{1,89}b", false, "X"),
            nullptr);
  EXPECT_EQ(LiteralSetRewriter::Create("(?:|\\b)a{1,90}b", false, "X"),
            nullptr);
  // Roman numerals under icase: 5,000 literals, 4,000 under 'm' and 'M'.
  EXPECT_EQ(LiteralSetRewriter::Create(
                "^m{0,4}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$",
                true, "X"),
            nullptr);
  EXPECT_NE(LiteralSetRewriter::Create("^(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})$",
                                       true, "X"),
            nullptr);
  // Four under nearly every byte are four tries per byte of text.
  EXPECT_EQ(LiteralSetRewriter::Create("[^\\n](?:a|b|c|d)", false, "X"),
            nullptr);
  EXPECT_EQ(LiteralSetRewriter::Create(".{2,4}(Tom|Sawyer|Huckleberry|Finn)",
                                       false, "X"),
            nullptr);
  // Literals of classes after a byte as common as a space, thirteen tried
  // at each: more than one try per byte of prose. Three are fewer.
  EXPECT_EQ(LiteralSetRewriter::Create("\\s[a-zA-Z]{0,12}ing\\s", false, " "),
            nullptr);
  EXPECT_NE(LiteralSetRewriter::Create("\\s[a-zA-Z]{0,2}ing\\s", false, " "),
            nullptr);
  // Every literal holds where each group lies: 1,024 literals of a pattern
  // with 600 groups would hold 1.2 million offsets.
  std::string grouped;
  for (int i = 0; i < 600; ++i) grouped += "()";
  EXPECT_EQ(LiteralSetRewriter::Create(grouped + "(?:a|b){10}", false, "X"),
            nullptr);
  EXPECT_NE(LiteralSetRewriter::Create(grouped + "(?:a|b){8}", false, "X"),
            nullptr);
}

// Under Latin-1, 0xE4 is a word character whose upper case is 0xC4; under
// "C" it is neither.
TEST(LiteralSetRewriterTest, ServesEachLocaleWithItsOwnByteSets) {
  const auto installed =
      testing_support::InstalledLocale(testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const std::string text = "\xc4 x\xe4 \xe4y \xe4. a";
  for (const std::locale& locale : {std::locale::classic(), *installed}) {
    for (const char* pattern : {"\\b(?:\xe4|a)\\b", "\\B(?:\xe4|a)"}) {
      const auto loop =
          LiteralSetRewriter::Create(pattern, true, "<$&>", locale);
      ASSERT_NE(loop, nullptr) << pattern;
      EXPECT_EQ(loop->Rewrite(text),
                StdRegexReplace(pattern, true, "<$&>", text, locale))
          << pattern << " under " << locale.name();
    }
  }
}

// std::regex recurses per byte; the loop uses no stack per byte, and grows
// the result where expansions outrun the text.
TEST(LiteralSetRewriterTest, RewritesLongTexts) {
  std::string words;
  std::string without_stop_words;
  std::string doubled;
  for (size_t i = 0; i < (size_t{4} << 20) / 18; ++i) {
    words += "the cat and a hat ";
    without_stop_words += " cat   hat ";
    doubled += "the catcat and a hathat ";
  }
  const auto stop_words =
      LiteralSetRewriter::Create("\\b(?:the|a|an|and)\\b", false, "");
  // Compared as booleans: a failure would print megabytes.
  EXPECT_TRUE(stop_words->Rewrite(words) == without_stop_words);
  const auto twice = LiteralSetRewriter::Create("(cat|hat)", false, "$1$1");
  EXPECT_TRUE(twice->Rewrite(words) == doubled);
}

// On texts of a few hundred bytes, a rare literal every match contains
// names the candidates: matches at the text's start (the one fresh search),
// at block edges and at its end, near misses that hold the literal but not
// the match, and \b around it.
TEST(LiteralSetRewriterTest, FindsMatchesThroughTheRequiredLiteral) {
  const struct {
    const char* pattern;
    bool icase;
    const char* format;
    const char* match;
    const char* near_miss;
  } cases[] = {
      {"(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1", "2024-03-15",
       "202-03-15"},
      {"\\bcolou?r\\b", true, "<$&>", "Colour", "colours"},
      {"\\b[ab]x(yz|zz)-(\\d)", false, "$2$1", "axzz-7", "cxyz-7"},
      {"^(?:GET|POST) (\\w)", false, "[$1]", "GET x", "GET  x"},
  };
  for (const auto& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, c.icase, c.format);
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (const size_t size : {300u, 511u, 1000u}) {
      std::string text;
      for (size_t i = 0; text.size() < size; ++i) {
        const size_t room = i % 5 == 0 ? 15 : i % 5 == 1 ? 16 : i % 7;
        text += i % 3 == 0 ? c.near_miss : c.match;
        text += std::string(room, i % 2 == 0 ? ' ' : 'x');
      }
      for (const std::string& row :
           {text, text + c.match, std::string(c.match) + text,
            text.substr(1) + c.near_miss}) {
        EXPECT_EQ(loop->Rewrite(row),
                  StdRegexReplace(c.pattern, c.icase, c.format, row))
            << c.pattern << " on " << row.size() << " bytes";
      }
    }
  }
}

// Candidates are found by the bytes a literal starts with, the byte before
// it and, on rows of 256 bytes or more, the byte after its first: literals
// ending at the row's last byte, near misses that hold the first byte but
// not the second, and rows whose length puts them at every offset from a
// block's edge, on both sides of 256 bytes. Each row is handed
// over in a buffer of its own size, so that a sanitizer sees any read past
// it.
TEST(LiteralSetRewriterTest, TestsSecondBytesWithinTheRow) {
  const struct {
    const char* pattern;
    const char* match;
    const char* near_miss;
  } cases[] = {
      {"\xd0\xa8\xd0\xb5|\xd0\x94\xd0\xb6\xd0\xbe",
       "\xd0\x94\xd0\xb6\xd0\xbe", "\xd0\xa8\xd1\xb5"},
      // \b before a byte that is no word character wants one before it.
      {"\\b\xd0\xa8|\\b\xd0\x94", "a\xd0\x94", " \xd0\x94"},
      {"ERROR|FATAL", "FATAL", "FAT"},
      {"\\b(?:the|an)\\b", "an", "a"},
      {"(?:ab|cd)", "cd", "ce"},
  };
  for (const auto& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, false, "<$&>");
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (size_t size = 0; size < 300; size += size < 40 || size > 250 ? 1 : 9) {
      std::string row;
      for (size_t i = 0; row.size() < size; ++i) {
        row += i % 3 == 2 ? c.match : i % 2 == 0 ? " " : c.near_miss;
      }
      row.resize(size);
      for (const std::string& text : {row, row + c.match}) {
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        const std::string_view view(exact.get(), text.size());
        EXPECT_EQ(loop->Rewrite(view),
                  StdRegexReplace(c.pattern, false, "<$&>", text))
            << c.pattern << " on " << text.size() << " bytes";
      }
    }
  }
}

// Where every letter is common but few runs of three start a literal (DNA),
// candidates come from three of the literals' bytes side by side, grouped:
// classes spelled out into several literals, literals sharing prefixes
// (the first in pattern order wins), more literals than groups, matches
// that overlap, \b at either end, and literals ending at the row's last
// byte, on rows at every offset from a block's edge on both sides of 256
// bytes, each in a buffer of its own size; and rows of a few KiB, where
// failing candidates make the walk switch to those bytes partway. Rows
// dense with digits around dates switch within their first window.
TEST(LiteralSetRewriterTest, FindsCandidatesByBytesSideBySide) {
  const struct {
    const char* pattern;
    bool icase;
    const char* alphabet;  // what the rows are made of, besides the pieces
    std::vector<const char*> pieces;  // matches and near misses
  } cases[] = {
      {"[cgt]gggtaaa|tttaccc[acg]", false, "acgt",
       {"tgggtaaa", "tttacccg", "agggtaaa", "tttaccct", "tttacccgggtaaa"}},
      {"gattaca|gattac|gatt|attacag", false, "acgt",
       {"gattaca", "gattacag", "gatt", "gat", "attacag"}},
      {"aca|cac", false, "ac", {"acacac", "cac"}},
      {"aacg|actg|agtt|atgc|caag|cgta|ctca|gact|gcat|ggtc|tacg|ttgc", false,
       "acgt", {"ctca", "ggtc", "ggta", "ttgcat"}},
      {"\\bgattaca\\b|\\btaca(gg?)c", false, "acgt ",
       {" gattaca ", "gattaca", " tacaggc", "atacagc"}},
      {"holmes|watson|lestrade", true, "ehlmnoswa ",
       {"Holmes", "WATSON", "LeStrade", "holme", "watso"}},
      {"\\d{4}-\\d{2}-\\d{2}", false, "0123456789 :.-T",
       {"2024-01-31", "12024-01-311", "2024-01-3", "024-01-31", "2024-0131"}},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, c.icase, "<$&>");
    ASSERT_NE(loop, nullptr) << c.pattern;
    const std::string alphabet = c.alphabet;
    std::vector<size_t> sizes;
    for (size_t size = 0; size < 300; size += size < 80 || size > 250 ? 1 : 7) {
      sizes.push_back(size);
    }
    for (const size_t size : {1023u, 1100u, 2049u, 3000u, 4103u}) {
      sizes.push_back(size);
    }
    for (const size_t size : sizes) {
      std::string row;
      while (row.size() < size) {
        if (random() % 8 == 0) {
          row += c.pieces[random() % c.pieces.size()];
        } else {
          row += alphabet[random() % alphabet.size()];
        }
      }
      row.resize(size);
      for (const std::string& text :
           {row, row + c.pieces[0], row + c.pieces[1]}) {
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        const std::string_view view(exact.get(), text.size());
        EXPECT_EQ(loop->Rewrite(view),
                  StdRegexReplace(c.pattern, c.icase, "<$&>", text))
            << c.pattern << " on "
            << (text.size() < 300 ? text
                                  : std::to_string(text.size()) + " bytes");
      }
    }
  }
}

// Where every alternative needs '^' only the text's start can match: the
// first search, and the retry at 0 after an empty match there (which still
// hides the text before it); what follows is copied unscanned, including
// places where the literals would match if '^' held.
TEST(LiteralSetRewriterTest, MatchesOnlyAtTheStartWhereEveryLiteralNeedsCaret) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      {"^(\\S{3})(\\S)\\b", "<$2$1>"},
      {"^(?:GET|POST)\\b", "[$&]"},
      {"^(?:ab|)", "<$&>"},   // "ab" first, else the empty match
      {"^(?:|ab)", "<$&>"},   // empty first, then the retry takes "ab"
      {"^(?:|)x?", "<$&>"},
      {"^\\d{2,3}$", "#"},
  };
  const std::string tails[] = {"", "ab", "abcd efgh ab", "GET abcd",
                               "12", "123"};
  for (const auto& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, false, c.format);
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (const char* head : {"", "ab", "GET", "123", "x", " "}) {
      for (const std::string& tail : tails) {
        std::string row = head;
        // Long enough for the block scans, which must not run.
        for (int i = 0; i < 40 && !tail.empty(); ++i) row += " " + tail;
        EXPECT_EQ(loop->Rewrite(row),
                  StdRegexReplace(c.pattern, false, c.format, row))
            << c.pattern << " on \"" << row << "\"";
      }
    }
  }
}

// Word lists of thousands of entries stay with the loop: each position is
// tried against the few words listed under its byte.
TEST(LiteralSetRewriterTest, ServesLongWordLists) {
  std::string pattern = "\\b(?:";
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    std::string word(1, static_cast<char>('a' + i % 26));
    for (int k = i / 26; k > 0; k /= 7) word += static_cast<char>('a' + k % 7);
    pattern += (i > 0 ? "|" : "") + word;
    if (i % 37 == 0) text += word + (i % 2 == 0 ? " " : "s ");
  }
  pattern += ")\\b";
  const auto loop = LiteralSetRewriter::Create(pattern, false, "<$&>");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->Rewrite(text) ==
              StdRegexReplace(pattern, false, "<$&>", text));
}

// Where many literals start with one byte, a position tries only those
// listed under it and the byte after; pattern order still decides: words
// that are prefixes of later ones and of earlier ones, a one-byte literal
// (listed under every byte after) partway through the list and at a row's
// last byte, where no byte follows, and both cases of a letter with icase.
TEST(LiteralSetRewriterTest, TriesTheLiteralsListedUnderTwoBytesInOrder) {
  const struct {
    const char* middle;  // inserted halfway through the list
    bool icase;
  } cases[] = {{"", false},
               {"", true},
               {"b", false},
               {"b|ba|bab", false},
               {"a", true}};
  std::mt19937 random(11);
  for (const auto& c : cases) {
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) {
      std::string word(1, "ab"[i % 2]);
      for (size_t k = 1 + random() % 5; k > 0; --k) {
        word += "abc"[random() % 3];
      }
      words.push_back(word);
    }
    std::string pattern = "(?:";
    for (size_t i = 0; i < words.size(); ++i) {
      if (i == words.size() / 2 && *c.middle != 0) {
        pattern += c.middle + std::string("|");
      }
      pattern += words[i] + (i + 1 < words.size() ? "|" : ")");
    }
    const auto loop = LiteralSetRewriter::Create(pattern, c.icase, "<$&>");
    ASSERT_NE(loop, nullptr) << c.middle;
    for (size_t size = 0; size < 300; size += size < 40 || size > 250 ? 1 : 7) {
      std::string row;
      while (row.size() < size) {
        if (random() % 4 == 0) {
          row += words[random() % words.size()];
        } else {
          row += "aAbBc "[random() % 6];
        }
      }
      row.resize(size);
      for (const std::string& text : {row, row + "b", row + "A"}) {
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        const std::string_view view(exact.get(), text.size());
        EXPECT_EQ(loop->Rewrite(view),
                  StdRegexReplace(pattern, c.icase, "<$&>", text))
            << c.middle << " on \"" << text << "\"";
      }
    }
  }
}

// Word lists (every literal word characters between \b and \b) are walked a
// word at a time: each word is looked up in a table, the first alternative
// that spells it winning (a prefix listed first fails its \b inside a
// longer word), and on rows of 128 bytes and more words are rewritten
// without a branch on whether they matched. Random lists of prefixes and
// extensions of one another, case variants, words longer than 8 bytes,
// digits and '_', groups and formats of every kind, on rows of up to 700
// bytes (windows of 64, the branch-free stretch, the copied tail), glued
// words and near misses, under "C" and Latin-1 (whose 0xE4 is a letter).
// Each row is handed over in a buffer of its own size, so that a sanitizer
// sees any read past it.
TEST(LiteralSetRewriterTest, WalksWordListsAWordAtATime) {
  const std::vector<std::string> words = {
      "a",     "an",    "and",   "ant",    "the",   "The", "THE",
      "of",    "to",    "in",    "for",    "with",  "x",   "inter",
      "internationalization",  "internation", "a1",  "_a",  "b9",
      "colour", "color", "\xe4", "\xe4t",  "t\xe4"};
  const char* const separators[] = {" ", " ", ", ", ".", "-", "\n", "\xc4 ",
                                    "\xe4", "__", "  "};
  const char* const formats[] = {"", "X", "<$&>", "$1", "[$1|$2]", "ab",
                                 "a longer replacement than any word"};
  std::vector<std::locale> locales = {std::locale::classic()};
  if (const auto latin1 =
          testing_support::InstalledLocale(testing_support::kLatin1)) {
    locales.push_back(*latin1);
  }
  std::mt19937 random(2024);
  const auto pick = [&](size_t count) {
    return static_cast<size_t>(random() % count);
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> list;
    const size_t count = 1 + pick(7);
    for (size_t i = 0; i < count; ++i) list.push_back(words[pick(words.size())]);
    std::string pattern;
    size_t groups = 1;
    switch (pick(4)) {
      case 0:
        pattern = "\\bcolou?r\\b";
        list = {"colour", "color"};
        groups = 0;
        break;
      case 1:  // two groups, one per alternative
        pattern = "\\b(?:(" + list[0] + ")|(" + list.back() + "))\\b";
        groups = 2;
        break;
      default:
        pattern = "\\b(";
        for (size_t i = 0; i < list.size(); ++i) {
          pattern += (i > 0 ? "|" : "") + list[i];
        }
        pattern += ")\\b";
    }
    const bool icase = pick(3) == 0;
    const char* format = formats[pick(sizeof formats / sizeof formats[0])];
    // Formats name only the groups the pattern has.
    while (std::string(format).find(groups == 0 ? "$1" : "$2") !=
               std::string::npos &&
           groups < 2) {
      format = formats[pick(sizeof formats / sizeof formats[0])];
    }
    std::string text;
    const size_t size = pick(4) == 0 ? pick(40) : pick(700);
    while (text.size() < size) {
      std::string word = pick(3) == 0 ? words[pick(words.size())]
                                      : list[pick(list.size())];
      if (pick(5) == 0) word[0] = static_cast<char>(word[0] ^ 0x20);
      text += word;
      if (pick(8) != 0) text += separators[pick(10)];
    }
    for (const std::locale& locale : locales) {
      const auto loop =
          LiteralSetRewriter::Create(pattern, icase, format, locale);
      ASSERT_NE(loop, nullptr) << pattern;
      const std::unique_ptr<char[]> exact(new char[text.size()]);
      std::memcpy(exact.get(), text.data(), text.size());
      EXPECT_EQ(loop->Rewrite(std::string_view(exact.get(), text.size())),
                StdRegexReplace(pattern, icase, format, text, locale))
          << "pattern \"" << loops_test::Printable(pattern) << "\" icase "
          << icase << " format \"" << format << "\" under " << locale.name()
          << " on \"" << loops_test::Printable(text) << "\"";
    }
  }
}

// The walk keeps a word's start only where the word is as long as some
// literal, judged from a window's word bits: words one byte shorter than
// the shortest literal and one longer than the longest, beside words of
// every length between, starting at every offset from a window's edge (and
// running past it), and rows on both sides of the length where the walk
// takes over from the candidate scan (a block) and of a whole window.
TEST(LiteralSetRewriterTest, KeepsWordsOfTheLiteralsLengthsAcrossWindows) {
  const char* const patterns[] = {
      "\\b(?:ab|abcdefgh)\\b", "\\b(?:abc|abcd)\\b",
      "\\b(?:abcdefg|abcdefgh)\\b", "\\b(?:a|abcdefgh)\\b",
      "\\b(?:abcde)\\b"};
  const std::string letters = "abcdefghij";
  // Dropped matches ("") take a walk of their own (RewriteWordsDropping).
  for (const char* format : {"<$&>", ""}) {
    for (const char* pattern : patterns) {
      const auto loop = LiteralSetRewriter::Create(pattern, false, format);
      ASSERT_NE(loop, nullptr) << pattern;
      for (size_t offset = 0; offset < 70; ++offset) {
        std::string row(offset, ' ');
        for (size_t length = 1; length <= letters.size(); ++length) {
          row += letters.substr(0, length) + " ";
        }
        for (size_t size : {row.size(), size_t{15}, size_t{16}, size_t{17},
                            size_t{63}, size_t{64}, size_t{65}}) {
          const std::string text = row.substr(0, std::min(size, row.size()));
          EXPECT_EQ(loop->Rewrite(text),
                    StdRegexReplace(pattern, false, format, text))
              << pattern << " format \"" << format << "\" at offset "
              << offset << " on \"" << text << "\"";
        }
      }
    }
  }
}

// Where every match is dropped, a window's words are all looked up before
// its kept bytes are written, the next window classified first: a match
// that runs across a window's top (into a full window, into a last one
// shorter than 64 bytes, or to the text's very end), after spaces or after
// a word of 64 letters and more, and texts cut at every byte after it, so
// that the last bytes fall at every offset of the 8-byte steps. Each text
// in a buffer of its own size, so that a sanitizer sees any read past it.
TEST(LiteralSetRewriterTest, DropsMatchesAcrossWindows) {
  struct Case {
    const char* pattern;
    bool icase;
    const char* word;  // one that matches
  };
  const Case cases[] = {
      {"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, "the"},
      {"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, "a"},
      {"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", true, "WiTh"},
      {"\\b(?:b|abcdefgh)\\b", false, "abcdefgh"},
      {"\\bcolou?r\\b", true, "Colour"},
  };
  const std::string tail = " x of the thethe a, an.and b abcdefghi color";
  for (const Case& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, c.icase, "");
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (size_t offset = 48; offset < 140; ++offset) {
      const std::string heads[] = {std::string(offset, ' '),
                                   std::string(offset - 1, 'z') + " "};
      for (const std::string& head : heads) {
        const std::string row = head + c.word + tail;
        for (size_t size = offset; size <= row.size(); ++size) {
          const std::string text = row.substr(0, size);
          const std::unique_ptr<char[]> exact(new char[size]);
          std::memcpy(exact.get(), text.data(), size);
          ASSERT_EQ(loop->Rewrite(std::string_view(exact.get(), size)),
                    StdRegexReplace(c.pattern, c.icase, "", text))
              << c.pattern << " on \"" << text << "\"";
        }
      }
    }
  }
}

// A word's hash is its bytes plus its length: under Latin-1, where 0xff is
// a letter, words of eight such bytes wrap around to hashes no literal has
// and to that of an empty slot, and words one byte apart in length and in
// value sum alike.
TEST(LiteralSetRewriterTest, TellsWordsApartWhoseBytesAndLengthsSumAlike) {
  const auto installed =
      testing_support::InstalledLocale(testing_support::kLatin1);
  if (!installed) GTEST_SKIP() << testing_support::kLatin1 << " is missing";
  const char* const patterns[] = {
      "\\b(?:the|a|of)\\b",
      "\\b(?:\xff\xff\xff\xff\xff\xff\xff\xf9|\xe4|of)\\b",
      "\\b(?:\xe5|\xe4\xe4|b)\\b",
  };
  const std::string words =
      " \xff\xff\xff\xff\xff\xff\xff\xf8 \xff\xff\xff\xff\xff\xff\xff\xf9"
      " \xff\xff\xff\xff\xff\xff\xff\xff \xff\xff\xff\xff\xff\xff\xff\xfa\xe4"
      " \xe4 \xe5 \xe3 \xe4\xe4 a the of b c";
  for (const char* pattern : patterns) {
    for (const bool icase : {false, true}) {
      const auto loop =
          LiteralSetRewriter::Create(pattern, icase, "", *installed);
      ASSERT_NE(loop, nullptr) << pattern;
      for (size_t offset = 0; offset < 80; offset += 7) {
        const std::string text = std::string(offset, '.') + words;
        EXPECT_EQ(loop->Rewrite(text),
                  StdRegexReplace(pattern, icase, "", text, *installed))
            << pattern << " at " << offset;
      }
    }
  }
}

// Literals that end the text, fewer than 8 (a word's head) or 16 bytes (a
// class literal's lane test) before its end, where their bytes are read
// without loading past it: each literal whole and with one byte changed,
// first or last, alone and after a few bytes, each text in a buffer of its
// own size, so that a sanitizer sees any read past it.
TEST(LiteralSetRewriterTest, ReadsLiteralsThatEndTheText) {
  struct Case {
    const char* pattern;
    bool icase;
    const char* format;
    std::vector<std::string> literals;
  };
  const Case cases[] = {
      {"\\b(?:a|ab|abc|abcd|abcde|abcdef|abcdefg|abcdefgh)\\b", false, "*",
       {"a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh"}},
      {"\\b(?:be|bet|beta|gamma|lambda|epsilon)\\b", true, "<$&>",
       {"BE", "bet", "Beta", "gamma", "lambdA", "epsilon"}},
      {"(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1", {"2023-10-05"}},
      {"(\\d)x(\\d\\d)", false, "$2.$1", {"1x23"}},
      {"[a-c]\\d", false, "<$&>", {"b7"}},
  };
  for (const Case& c : cases) {
    const auto loop = LiteralSetRewriter::Create(c.pattern, c.icase, c.format);
    ASSERT_NE(loop, nullptr) << c.pattern;
    for (const std::string& literal : c.literals) {
      std::vector<std::string> ends = {literal};
      for (size_t at : {size_t{0}, literal.size() - 1}) {
        std::string changed = literal;
        changed[at] = '_';
        ends.push_back(changed);
      }
      for (const char* head : {"", " ", "due ", "a longer head, 2024-01-31 "}) {
        for (const std::string& end : ends) {
          const std::string text = head + end;
          const std::unique_ptr<char[]> exact(new char[text.size()]);
          std::memcpy(exact.get(), text.data(), text.size());
          EXPECT_EQ(loop->Rewrite(std::string_view(exact.get(), text.size())),
                    StdRegexReplace(c.pattern, c.icase, c.format, text))
              << c.pattern << " on \"" << text << "\"";
        }
      }
    }
  }
}

TEST(LiteralSetRewriterTest, IsTheLoopTheEngineChoiceTakes) {
  const auto read =
      ReadPattern("\\b(?:the|a|an)\\b", false, std::locale::classic());
  const EngineChoice choice = ChooseEngine(*read, ReplacementFormat(""));
  EXPECT_EQ(choice.kind(), EngineChoice::Kind::kLoops);
  std::string out;
  choice.engine().RewriteInto("the end of an era", &out);
  EXPECT_EQ(out, " end of  era");
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
