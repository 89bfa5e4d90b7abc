// Rows that once ran into the library's limits, through the operator as a
// host configures it: each must get what std::regex_replace gives, and a
// limit error only where std::regex_replace itself would take too long.
// Every case runs with the global locale "C", again with "C.UTF-8" and,
// where it is installed, with Latin-1 (where 0xE9 and its kin are word
// characters).
//
// Expected results of short texts are std::regex_replace's, computed once
// and written down; the long rows are built with their expected results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <locale>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "tests/operator/operator_test_util.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace {

using testing_util::Config;

enum class Expect {
  kResult,                 // exactly `expected`
  kResultOrComplexity,     // `expected`, or error_complexity
  kComplexity,             // error_complexity
};

struct LimitCase {
  const char* name;
  std::string pattern;
  std::string text;
  std::string replacement;
  Expect expect;
  std::string expected;
};

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A 16 KB row of numbers separated by spaces, and the same row with
// thousands separators: each number alone is short enough for
// std::regex_replace on any stack, and \B keeps the separators inside
// numbers.
struct NumberRow {
  std::string text;
  std::string grouped;
};

NumberRow MakeNumberRow() {
  static const std::regex kGroups(R"(\B(?=(\d{3})+(?!\d)))");
  NumberRow row;
  std::uint64_t n = 7;
  while (row.text.size() < 16 * 1024) {
    n = n * 6364136223846793005ull + 1442695040888963407ull;
    const std::string number = std::to_string(n >> (n % 40));
    if (!row.text.empty()) {
      row.text += ' ';
      row.grouped += ' ';
    }
    row.text += number;
    row.grouped += std::regex_replace(number, kGroups, ",");
  }
  return row;
}

std::vector<LimitCase> Cases() {
  const NumberRow numbers = MakeNumberRow();
  const std::string commas = Repeat("a, ", 140 * 1024 / 3);
  return {
      {"EmptyRepeatOfOptionalDot", ".?*{12}", Repeat("a", 15), "",
       Expect::kResult, ""},
      {"CountedBackslashesThenEmptyGroups", R"(\\{2,40}()+)", "aaa", "",
       Expect::kResult, "aaa"},
      {"OptionalLettersOrEmptyLookahead", R"((a?b?B?){1,}|(?!(?!))|b*+)",
       Repeat("a", 15), "", Expect::kResult, ""},
      {"BracketLiteralsRepeated", R"(-](a{0,2}]**){2,})", Repeat("a", 35), "",
       Expect::kResult, Repeat("a", 35)},
      {"RepeatedNegativeLookahead", R"(((?!(b0*)^|_(())?B))*)",
       Repeat("a", 105), "", Expect::kResult, Repeat("a", 105)},
      {"UrlCheckOnProse",
       R"(^(https?:\/\/)?([\da-z.-]+)\.([a-z.]{2,6})([/\w .-]*)*\/?$)",
       "The quick brown fox jumps over the lazy dog.", "X", Expect::kResult,
       "The quick brown fox jumps over the lazy dog."},
      {"ScriptSource", R"(<script.*src=(s?)*(.+).?(s?)></script>)",
       R"(<script src="https://example.com/app.js"></script>)", "[$2]",
       Expect::kResult, R"(["https://example.com/app.js"])"},
      {"VimeoLinks",
       R"(https?:\/\/(?:www\.)?vimeo.com\/(?:channels\/(?:\w+\/)?|groups\/([^\/]*)\/videos\/|album\/(\d+)\/video\/|)(\d+)(?:$|\/|\?)*)",
       "see https://vimeo.com/channels/staff/123456789 and "
       "https://www.vimeo.com/album/42/video/7?x",
       "<$3>", Expect::kResult, "see <123456789> and <7>x"},
      // std::regex_replace answers this in about 0.2 s.
      {"FourteenDigitRuns", R"(^([0-9]{1,}s?){14}$)",
       "7654144501663833068929a", "", Expect::kResult,
       "7654144501663833068929a"},
      {"ThousandsSeparatorsOn16KB", R"(\B(?=(\d{3})+(?!\d)))", numbers.text,
       ",", Expect::kResult, numbers.grouped},
      {"OptionalCommasOn140KB", R"((\s*,?)*x)", commas, "", Expect::kResult,
       commas},
      // std::regex_replace takes far longer than a second on these (2^40
      // paths for the nested plus). The matcher remembers where it failed,
      // so each position is tried a bounded number of ways. No match can
      // reach the end across the 'c' but the empty one at the end.
      {"TwoNullableRepeatsBeforeEnd", "(a|)*(a|)*$", Repeat("a", 22) + "c", "X",
       Expect::kResult, Repeat("a", 22) + "cX"},
      {"NestedPlusBeforeEnd", "(a+)+$", Repeat("a", 40) + "b", "",
       Expect::kResult, Repeat("a", 40) + "b"},
      {"LatinWordRunsInUrlCheck",
       R"(^(?:(?:https?|ftp):\/\/)?(?:www\.)?[\w.-]+([/\w .-]*)*\/?(#[\w-]*)?$)",
       "A\xe9" "0Bb\xe9\xc3" "bb\xf6" "ab\xc9\xff" "B\x0d" "abBC", "X",
       Expect::kResult,
       "A\xe9" "0Bb\xe9\xc3" "bb\xf6" "ab\xc9\xff" "B\x0d" "abBC"},
      // A backreference makes what follows depend on the groups captured on
      // the way, so nothing is remembered: the step budget ends the walk.
      {"NestedPlusWithBackreference", R"(()(a+)+\1$)", Repeat("a", 40) + "b",
       "", Expect::kComplexity, ""},
      // Twelve stacked stars: after the empty match at 0 the retry for a
      // non-empty one there walks every way through them (std::regex_replace
      // answers in about half a second).
      {"StackedStarsOnSixteenBytes", R"(^[\x19^09-]************+)",
       "abcdefghijklmnop", "X", Expect::kResult, "Xabcdefghijklmnop"},
  };
}

// Long rows (64 KiB, some 1 MiB) made of one short text repeated, where a search
// that starts at every position would redo about the same walk from each:
// quadratic in the row for PCRE2 and for std::regex (seconds to hours),
// about linear once failures are remembered across start positions. Each
// row but one holds no match; each shape is also checked against
// std::regex_replace on a short row below.
struct LongShape {
  const char* name;
  const char* pattern;
  const char* piece;  // repeated to 64 KiB
  const char* tail;   // then this
  const char* expected_tail;  // what piece * n + tail becomes: the
                              // repeated pieces unchanged, then this
  std::size_t kib = 64;       // the row's length before the tail
};

const LongShape kLongShapes[] = {
    {"PageExtension", R"(.*\.(html|jsp|tpl|vm|htm|asp|aspx|php)$)",
     "app/views/home.html ", "", ""},
    {"TestFile", R"(.+-test\.(js|jsx)$)", "src/util-test.js ", "", ""},
    {"ScriptFile", R"((.*).(js|coffee)$)", "lib/main.js ", "", ""},
    {"ImageFile", R"((.+?).(jpg|jpeg|png|gif|webp)$)", "img/photo.jpg ", "",
     ""},
    {"CallArguments", R"(^(.+?)\((.+)\)$)", "call(a, b) x ", "", ""},
    {"AngleAddress", R"(^<.*@.*>$)", "<user@example.com> ", "", ""},
    {"FileUrl", R"(file:\/\/.*(\.html$|\.htm$))", "file:///home/a.html ",
     "", ""},
    {"BlankLinesAtEnds", R"(^(\s*[\r\n])+|([\r\n]\s*)+$)",
     "line of text\n\n  \nmore", "", ""},
    {"LettersBeforeDigit", R"([a-z]+(?=\d))", "abcdefghij", "", ""},
    {"LettersThenDigit", R"([a-z]+(?=\d))", "abcdefghij", "7", "X7"},
    {"PairsBeforeCOrD", R"((?:a|b)*(?=c|d))", "ab", "", ""},
    {"NestedStarsBeforeY", R"((x*)*(?=y))", "x", "", ""},
    {"ObjectKeys", R"((\w+)\:((?:.|\n)+?)(?=(,\n)|(\n\s*};)))",
     "key: value\n", "", ""},
    // Lookaheads after repeats on 1 MiB: a lookahead's body is run once a
    // position, and what failed is remembered for every later start.
    {"NestedStarsBeforeYOn1MiB", R"((x*)*(?=y))", "x", "", "", 1024},
    {"ObjectKeysOn1MiB", R"((\w+)\:((?:.|\n)+?)(?=(,\n)|(\n\s*};)))",
     "key: value\n", "", "", 1024},
};

std::vector<LimitCase> LongCases() {
  std::vector<LimitCase> cases;
  for (const LongShape& shape : kLongShapes) {
    const std::string piece = shape.piece;
    const std::string pieces =
        Repeat(piece, shape.kib * 1024 / piece.size());
    const bool whole = std::string(shape.expected_tail) != "";
    // Where the tail makes a match, it takes the repeated pieces with it.
    cases.push_back({shape.name, shape.pattern, pieces + shape.tail, "X",
                     Expect::kResult,
                     (whole ? "" : pieces) + std::string(shape.expected_tail)});
  }
  return cases;
}

struct Param {
  LimitCase limit_case;
  std::string locale;
};

void PrintTo(const Param& param, std::ostream* os) {
  *os << param.limit_case.name << " under " << param.locale;
}

std::vector<Param> Params() {
  std::vector<Param> params;
  std::vector<LimitCase> cases = Cases();
  for (LimitCase& c : LongCases()) cases.push_back(std::move(c));
  for (const LimitCase& c : cases) {
    for (const char* locale : {"C", "C.UTF-8"}) params.push_back({c, locale});
    if (testing_support::InstalledLocale(testing_support::kLatin1)) {
      params.push_back({c, testing_support::kLatin1});
    }
  }
  return params;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  std::string locale;
  for (char ch : info.param.locale) {
    if (std::isalnum(static_cast<unsigned char>(ch))) locale += ch;
  }
  return std::string(info.param.limit_case.name) + "_" + locale;
}

// Sets the global locale for one test and restores the previous one.
class GlobalLocale {
 public:
  explicit GlobalLocale(const std::string& name)
      : previous_(std::locale::global(std::locale(name))) {}
  ~GlobalLocale() { std::locale::global(previous_); }

 private:
  std::locale previous_;
};

class LimitRegressionTest : public ::testing::TestWithParam<Param> {};

TEST_P(LimitRegressionTest, RewritesAsStdRegexReplace) {
  const LimitCase& c = GetParam().limit_case;
  const GlobalLocale locale(GetParam().locale);
  Config config;
  config.pattern = c.pattern;
  config.replacement = c.replacement;
  RegexReplace op;
  ASSERT_EQ(op.Initialize(config.Json()), 0);
  const std::vector<FeatureValue> row = {std::vector<std::string>{c.text}};
  std::vector<std::string> out;
  try {
    op.ProcessWithStrOutputs(row, out);
  } catch (const std::regex_error& e) {
    EXPECT_NE(c.expect, Expect::kResult) << e.what();
    EXPECT_EQ(e.code(), std::regex_constants::error_complexity) << e.what();
    return;
  }
  EXPECT_NE(c.expect, Expect::kComplexity) << "returned a result";
  ASSERT_EQ(out.size(), 1u);
  // The long rows are compared without printing them whole.
  EXPECT_TRUE(out[0] == c.expected)
      << "got " << out[0].size() << " bytes, expected " << c.expected.size()
      << "; first difference at byte "
      << std::mismatch(out[0].begin(),
                       out[0].begin() + std::min(out[0].size(),
                                                 c.expected.size()),
                       c.expected.begin())
                 .first -
             out[0].begin();
}

INSTANTIATE_TEST_SUITE_P(Rows, LimitRegressionTest,
                         ::testing::ValuesIn(Params()), ParamName);

// The long rows' shapes on short rows of the same make, where
// std::regex_replace answers at once: the same result, with the tail and
// without, and with a match in the middle of the row.
TEST(LongShapeTest, ShortRowsRewriteAsStdRegexReplace) {
  for (const LongShape& shape : kLongShapes) {
    const std::string piece = shape.piece;
    for (const std::string& text :
         {Repeat(piece, 3) + shape.tail, piece + shape.tail + piece,
          Repeat(piece, 2) + "7" + "c" + "y" + "@x>" + piece}) {
      SCOPED_TRACE(std::string(shape.name) + " on \"" + text + "\"");
      Config config;
      config.pattern = shape.pattern;
      config.replacement = "[$1]";
      RegexReplace op;
      ASSERT_EQ(op.Initialize(config.Json()), 0);
      std::vector<std::string> out;
      op.ProcessWithStrOutputs({std::vector<std::string>{text}}, out);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], std::regex_replace(text, std::regex(shape.pattern),
                                           "[$1]"));
    }
  }
}

// Quantifiers stacked on one item, which std::regex_replace walks in time
// exponential in the stack's height. Rows it answers at once: every small
// stack of `*`, `+` and `?` over a character, a class or a two-character
// sequence, with something after it that can fail, through the operator and
// through std::regex_replace.
TEST(StackedQuantifierTest, SmallStacksRewriteAsStdRegexReplace) {
  const char* const kItems[] = {"a", "[ab]", "(?:ab)"};
  const char* const kPrefixes[] = {"", "^", "(x?)"};
  const char* const kSuffixes[] = {"", "b", "$", "(a)"};
  const char* const kTexts[] = {"", "aab", "ababx", "xaab", "aaaa"};
  std::vector<std::string> stacks;
  for (const char* q1 : {"*", "+", "?"}) {
    for (const char* q2 : {"*", "+", "?"}) {
      stacks.push_back(std::string(q1) + q2);
      for (const char* q3 : {"*", "+", "?"}) {
        // `+?` and `*?` are lazy quantifiers, not stacks: keep them too.
        stacks.push_back(std::string(q1) + q2 + q3);
      }
    }
  }
  for (const char* prefix : kPrefixes) {
    for (const char* item : kItems) {
      for (const std::string& stack : stacks) {
        for (const char* suffix : kSuffixes) {
          const std::string pattern = prefix + (item + stack) + suffix;
          Config config;
          config.pattern = pattern;
          config.replacement = "<$&|$1>";
          RegexReplace op;
          ASSERT_EQ(op.Initialize(config.Json()), 0) << pattern;
          const std::regex regex(pattern);
          for (const char* text : kTexts) {
            std::vector<std::string> out;
            op.ProcessWithStrOutputs({std::vector<std::string>{text}}, out);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], std::regex_replace(text, regex, "<$&|$1>"))
                << pattern << " on \"" << text << "\"";
          }
        }
      }
    }
  }
}

// Tall stacks, where std::regex_replace takes from a second to minutes: the
// operator answers at once, as std::regex_replace does with the one
// quantifier the stack amounts to.
TEST(StackedQuantifierTest, TallStacksAnswerAsTheOneQuantifier) {
  const struct {
    std::string pattern;
    std::string one_quantifier;
    std::string text;
  } kCases[] = {
      {"^[\x19^09-]************+", "^[\x19^09-]*", "x000000000000000"},
      {"^[\x19^09-]************+", "^[\x19^09-]*", "-9^0-9^0-9^0-9^0"},
      {"(bc)\x01]\x06**|\x7f*********************0********K12~||$]",
       "(bc)\x01]\x06*|\x7f*0*K12~||$]",
       std::string(30, '\x7f') + "0" + std::string(5, '\x7f')},
      {"(bc)\x01]\x06**|\x7f*********************0********K12~||$]",
       "(bc)\x01]\x06*|\x7f*0*K12~||$]",
       "bc\x01]\x06\x06\x06" + std::string(29, '\x7f') + "0000K12~"},
      {"(?:ab)*****c", "(?:ab)*c", Repeat("ab", 40) + "a"},
  };
  for (const auto& c : kCases) {
    Config config;
    config.pattern = c.pattern;
    config.replacement = "<$&|$1>";
    RegexReplace op;
    ASSERT_EQ(op.Initialize(config.Json()), 0) << c.pattern;
    std::vector<std::string> out;
    op.ProcessWithStrOutputs({std::vector<std::string>{c.text}}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], std::regex_replace(c.text, std::regex(c.one_quantifier),
                                         "<$&|$1>"))
        << c.pattern;
  }
}

}  // namespace
}  // namespace fg
