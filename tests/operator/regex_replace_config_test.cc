// Initialize: which configurations are taken, how each failure is reported,
// and what a failing configuration leaves behind.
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
using OptStr = std::optional<std::string>;

// What refusing an unsupported input says: it names the configured feature.
std::string RefusalText(RegexReplace& op) {
  // Returns "no refusal" when nothing is thrown, so a test comparing against an expected refusal
  // text fails with a readable difference rather than an empty string.
  std::vector<std::string> out;
  std::string text = "no refusal";
  // The refusal also writes an ERROR line to stderr; capturing it and then discarding the capture
  // keeps the test output quiet.
  testing::internal::CaptureStderr();
  try {
    op.ProcessWithStrOutputs({std::optional<int>(1)}, out);
  } catch (const std::runtime_error& e) {
    text = e.what();
  }
  testing::internal::GetCapturedStderr();
  return text;
}

// One malformed configuration: error_byte is the one-based byte the parser reports, e.g. in
// trailing_text the object closes at byte 39 and the stray x sits at byte 41, while the 16-byte
// truncated text fails at byte 17, one past its end.
struct MalformedCase {
  const char* name;
  std::string config;
  int error_byte;
};

class MalformedConfigTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedConfigTest, LogsTwoLinesAndThrowsRuntimeError) {
  const MalformedCase& c = GetParam();
  RegexReplace op;
  // A working configuration is installed first so the checks after the failed Initialize can show
  // that it survived.
  ASSERT_EQ(op.Initialize(Config{}.Json()), 0);
  testing::internal::CaptureStderr();
  try {
    op.Initialize(c.config);
    // Reached only if Initialize returns instead of throwing.
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "parse RegexReplace config failed");
  }
  // Exactly two ERROR lines are expected, in order: the reported byte, then the whole
  // configuration text.
  EXPECT_EQ(testing_util::ErrorMessages(testing::internal::GetCapturedStderr()),
            (Strings{"parse error at byte " + std::to_string(c.error_byte),
                     "config: " + c.config}));
  // Nothing was changed: the earlier configuration still works.
  EXPECT_EQ(RunStr(op, {OptStr("abcb")}), Strings{"aXcX"});
  // The refusal still names <f> from the default Config, so the feature name was not replaced
  // either; St8optionalIiE is the mangled name of std::optional<int>.
  EXPECT_EQ(RefusalText(op),
            "feature <f> unsupported input type: St8optionalIiE");
}

// The last argument names each instance after its name field, so failures read as .../empty,
// .../truncated and so on.
INSTANTIATE_TEST_SUITE_P(
    Initialize, MalformedConfigTest,
    testing::Values(
        MalformedCase{"empty", "", 1},
        MalformedCase{"trailing_text",
                      R"({"feature_name":"g","regex_patten":"c"} x)", 41},
        MalformedCase{"truncated", R"({"feature_name":)", 17},
        MalformedCase{"single_quotes", "{'feature_name':'g'}", 2}),
    [](const auto& info) { return info.param.name; });

// With only the two required keys, the replacement is empty so b is deleted, icase is off so B
// stays, and an absent value yields no output at all.
TEST(ConfigTest, MinimalConfigurationTakesDefaults) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(R"({"feature_name":"f","regex_patten":"b"})"), 0);
  EXPECT_EQ(RunStr(op, {OptStr("abcB")}), Strings{"acB"});
  EXPECT_EQ(RunStr(op, {OptStr("b")}), Strings{""});
  EXPECT_EQ(RunStr(op, {OptStr()}), Strings{});
}

// The surviving a in aXcX shows the second regex_patten, b, was used, and the nested extra key was
// skipped without error.
TEST(ConfigTest, UnknownKeysAreIgnoredAndLaterDuplicatesWin) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(R"({"feature_name":"f","regex_patten":"a",
      "regex_patten":"b","replacement":"X","extra":[1,{"x":null}]})"),
            0);
  EXPECT_EQ(RunStr(op, {OptStr("abcb")}), Strings{"aXcX"});
}

// Keys left out of the second configuration return to their defaults rather than keeping the first
// one's values: B now stays because icase is off.
TEST(ConfigTest, ReinitializeResetsAbsentOptionalKeys) {
  RegexReplace op;
  Config first;
  first.default_value = "none";
  first.icase = true;
  ASSERT_EQ(op.Initialize(first.Json()), 0);
  EXPECT_EQ(RunStr(op, {OptStr("aB")}), Strings{"aX"});
  ASSERT_EQ(op.Initialize(R"({"feature_name":"g","regex_patten":"b"})"), 0);
  EXPECT_EQ(RunStr(op, {OptStr("abB")}), Strings{"aB"});  // no replacement,
  EXPECT_EQ(RunStr(op, {OptStr()}), Strings{});           // no default,
  EXPECT_EQ(RefusalText(op),                              // new name
            "feature <g> unsupported input type: St8optionalIiE");
}

// A fresh operator for each configuration; the configuration is streamed into the failure message
// to say which one was accepted.
template <class Exception>
void ExpectRejected(const std::string& config) {
  RegexReplace op;
  EXPECT_THROW(op.Initialize(config), Exception) << config;
}

// A misspelled regex_pattern counts as missing, the same as an empty object.
TEST(ConfigTest, MissingKeysThrowOutOfRange) {
  using OutOfRange = nlohmann::json::out_of_range;
  ExpectRejected<OutOfRange>("{}");
  ExpectRejected<OutOfRange>(R"({"regex_patten":"b"})");
  ExpectRejected<OutOfRange>(R"({"feature_name":"f"})");
  ExpectRejected<OutOfRange>(R"({"feature_name":"f","regex_pattern":"b"})");
}

// Neither non-object documents nor values of the wrong JSON type are coerced: null, a number and a
// string are all refused where a string or a bool is required.
TEST(ConfigTest, MistypedValuesThrowTypeError) {
  using TypeError = nlohmann::json::type_error;
  for (const char* config : {
           R"([1,2])",
           R"("text")",
           R"({"feature_name":5,"regex_patten":"b"})",
           R"({"feature_name":"f","regex_patten":null})",
           R"({"feature_name":"f","regex_patten":"b","icase":1})",
           R"({"feature_name":"f","regex_patten":"b","icase":"true"})",
           R"({"feature_name":"f","regex_patten":"b","replacement":null})",
           R"({"feature_name":"f","regex_patten":"b","default_value":7})",
       }) {
    ExpectRejected<TypeError>(config);
  }
}

// Unlike the malformed cases, a number too large for a double escapes as out_of_range with nothing
// written to stderr.
TEST(ConfigTest, NumberOverflowPassesThroughUnlogged) {
  RegexReplace op;
  testing::internal::CaptureStderr();
  EXPECT_THROW(
      op.Initialize(R"({"feature_name":"f","regex_patten":"b","x":1e400})"),
      nlohmann::json::out_of_range);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Name and default value are applied before the pattern key is looked up, so the failure leaves
// them new while pattern and replacement stay old. A row rewritten to empty, like b, takes the
// default d2.
TEST(ConfigTest, MissingPatternKeepsNameAndDefaultButNotTheRest) {
  RegexReplace op;
  Config first;
  first.feature_name = "one";
  first.replacement = "";
  ASSERT_EQ(op.Initialize(first.Json()), 0);
  EXPECT_THROW(op.Initialize(R"({"feature_name":"two","default_value":"d2",
                                 "regex_pattern":"c","replacement":"Y"})"),
               nlohmann::json::out_of_range);
  // Pattern b and the empty replacement stay; the default value is new.
  EXPECT_EQ(RunStr(op, {OptStr("b")}), Strings{"d2"});
  EXPECT_EQ(RunStr(op, {OptStr("abc")}), Strings{"ac"});
  EXPECT_EQ(RefusalText(op),
            "feature <two> unsupported input type: St8optionalIiE");
}

// Here the failure comes from compiling the pattern, after name and default are set: the absent
// value now yields d and the refusal names <two>, while b and X still rewrite the text.
TEST(ConfigTest, BadPatternThrowsRegexErrorAndKeepsPreviousPattern) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(Config{}.Json()), 0);
  testing::internal::CaptureStderr();
  EXPECT_THROW(op.Initialize(R"({"feature_name":"two","regex_patten":"(",
                                 "replacement":"Y","default_value":"d"})"),
               std::regex_error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(RunStr(op, {OptStr("abc")}), Strings{"aXc"});
  EXPECT_EQ(RunStr(op, {OptStr()}), Strings{"d"});
  EXPECT_EQ(RefusalText(op),
            "feature <two> unsupported input type: St8optionalIiE");
}

// The empty pattern matches once before each character and once at the end, so the two-byte ab
// gets three dots.
TEST(ConfigTest, EmptyPatternIsAccepted) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(R"({"feature_name":"f","regex_patten":"",
                              "replacement":"."})"),
            0);
  EXPECT_EQ(RunStr(op, {OptStr("ab")}), Strings{".a.b."});
}

}  // namespace
}  // namespace fg
