// Counts in a pattern that libstdc++'s compiler cannot hold are refused
// instead of wrapping around to another count; every other use of digits,
// braces and escapes compiles and matches as before.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "operator_test_util.h"

namespace fg {
namespace {

using testing_util::Config;
using testing_util::RunStr;
using Strings = std::vector<std::string>;

std::string ConfigWith(const std::string& pattern) {
  Config c;
  c.pattern = pattern;
  return c.Json();
}

struct RefusedCase {
  const char* pattern;
  std::regex_constants::error_type code;
};

class RefusedCountTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCountTest, ThrowsAndKeepsThePreviousPattern) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(ConfigWith("b")), 0);
  try {
    op.Initialize(ConfigWith(GetParam().pattern));
    FAIL() << "compiled";
  } catch (const std::regex_error& e) {
    EXPECT_EQ(e.code(), GetParam().code);
  }
  EXPECT_EQ(RunStr(op, {std::optional<std::string>("abc")}), Strings{"aXc"});
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RefusedCountTest,
    testing::Values(
        // Narrowed to int these would read \1, {2} and {1,2}.
        RefusedCase{R"((a)\4294967297)", std::regex_constants::error_backref},
        RefusedCase{"a{4294967298}", std::regex_constants::error_badbrace},
        RefusedCase{"a{1,4294967298}", std::regex_constants::error_badbrace},
        RefusedCase{"a{2147483648,}", std::regex_constants::error_badbrace},
        // Beyond even a long: the compiler's arithmetic would overflow.
        RefusedCase{R"((a)\99999999999999999999999)",
                    std::regex_constants::error_backref},
        RefusedCase{"a{0,99999999999999999999999}",
                    std::regex_constants::error_badbrace},
        // The largest counts pass the guard and meet the compiler's own
        // limits: too few groups, too many states.
        RefusedCase{R"((a)\2147483647)", std::regex_constants::error_backref},
        RefusedCase{"a{2147483647}", std::regex_constants::error_space},
        // After a complete bracket expression the scanner is back outside.
        RefusedCase{R"([\]x](a)\9999999999)",
                    std::regex_constants::error_backref},
        RefusedCase{"[[:alpha:]]{9999999999}",
                    std::regex_constants::error_badbrace}));

struct AcceptedCase {
  const char* pattern;
  const char* text;
  const char* expected;  // with replacement "X"
};

class AcceptedCountTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCountTest, CompilesAndMatchesAsWritten) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(ConfigWith(GetParam().pattern)), 0);
  EXPECT_EQ(RunStr(op, {std::optional<std::string>(GetParam().text)}),
            Strings{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(
    Counts, AcceptedCountTest,
    testing::Values(
        // Leading zeros do not add up.
        AcceptedCase{"a{0000000000000000000002}", "aaa", "Xa"},
        AcceptedCase{R"((a)\0000000000001)", "aa", "aa"},  // \0 then digits
        AcceptedCase{R"((a)\1)", "aab", "Xb"},
        // Long digit runs that are plain text, not counts.
        AcceptedCase{"99999999999999999999", "099999999999999999999", "0X"},
        AcceptedCase{"[{]99999999999", "{99999999999}", "X}"},
        AcceptedCase{R"(\{99999999999})", "{99999999999}", "X"},
        AcceptedCase{R"([\]{]99999999999)", "]99999999999", "X"},
        AcceptedCase{R"(\x7b99999999999)", "{99999999999", "X"},
        AcceptedCase{R"(\c{99999999999)", "{99999999999", "X"},
        AcceptedCase{"[[:digit:]{]99999999999", "{99999999999", "X"}));

}  // namespace
}  // namespace fg
