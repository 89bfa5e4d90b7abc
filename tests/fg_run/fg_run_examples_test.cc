// fg_run over libregex_replace.so: the examples shipped in examples/ give
// the outputs the README shows, and the operator's own failures reach the
// user as fg_run's messages.
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/fg_run/subprocess.h"

namespace fg_run_test {
namespace {

using ::testing::HasSubstr;

ProcessResult RunRegexReplace(const std::string& config,
                              std::vector<std::string> extra,
                              const std::string& input) {
  std::vector<std::string> args = {FG_RUN_PATH, "run", "--plugin",
                                   REGEX_REPLACE_PLUGIN, "--op", "RegexReplace",
                                   "--config", config};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProcess(args, input);
}

std::string Example(const std::string& name) {
  return std::string(EXAMPLES_DIR) + "/" + name;
}

TEST(FgRunExamples, EachExampleGivesItsDocumentedOutput) {
  struct ExampleCase {
    const char* name;
    std::vector<std::string> extra;
    const char* output;
  };
  const std::vector<ExampleCase> examples = {
      {"phone_digits", {},
       "[\"5551234567\"]\n[\"15559876543\"]\n[\"5550100\",\"5550199\"]\n"
       "[\"\"]\n[]\n"},
      {"url_host", {},
       "[\"www.example.com\"]\n[\"shop.example.org\"]\n[\"Mail.Example.NET\"]\n"
       "[\"ftp://files.example.com/report.csv\"]\n[\"a.example\",\"b.example\"]\n"},
      {"collapse_whitespace", {},
       "[\"Wireless Mouse Black\"]\n[\"Line one Line two\"]\n[\"untitled\"]\n"
       "[\"untitled\"]\n[\" two spaces \",\"tab here\"]\n"},
      {"delivery_minutes", {"--as", "int64"}, "[45]\n[120]\n[-1]\n[5,30]\n"},
      {"delivery_minutes", {"--as", "int32"}, "[45]\n[120]\n[-1]\n[5,30]\n"},
      {"delivery_minutes", {"--as", "double"},
       "[45.0]\n[120.0]\n[-1.0]\n[5.0,30.0]\n"},
      {"delivery_minutes", {"--as", "float"},
       "[45.0]\n[120.0]\n[-1.0]\n[5.0,30.0]\n"},
      {"delivery_minutes", {"--as", "str"},
       "[\"45\"]\n[\"120\"]\n[\"-1\"]\n[\"5\",\"30\"]\n"},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.name);
    std::vector<std::string> extra = example.extra;
    extra.push_back(Example(std::string(example.name) + ".jsonl"));
    const ProcessResult r = RunRegexReplace(
        Example(std::string(example.name) + ".json"), extra, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, example.output);
    EXPECT_EQ(r.err, "");
  }
}

TEST(FgRunExamples, NumbersTheOperatorCannotWriteAsJsonNumbers) {
  const std::string config =
      R"({"feature_name":"n","regex_patten":"^x$","replacement":"nan"})";
  const ProcessResult r = RunRegexReplace(
      config, {"--as", "double"}, "[\"x\"]\n[\"inf\"]\n[\"-Infinity\"]\n[\"0.1\"]\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[\"NaN\"]\n[\"Infinity\"]\n[\"-Infinity\"]\n[0.1]\n");
}

TEST(FgRunExamples, TruncatedUtf8IsWrittenWithByteEscapes) {
  // Keeping the first two bytes of "née" cuts its two-byte é in half.
  const std::string config =
      R"({"feature_name":"n","regex_patten":"^(..).*$","replacement":"$1"})";
  const ProcessResult r = RunRegexReplace(config, {}, "[\"n\\u00e9e\"]\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "[\"n\\udcc3\"]\n");
  EXPECT_THAT(r.err, HasSubstr("row 1: output is not valid UTF-8"));
}

TEST(FgRunExamples, OperatorFailuresBecomeFgRunMessages) {
  struct ConfigCase {
    std::string config;
    std::string message;
  };
  const std::vector<ConfigCase> refused = {
      {R"({"feature_name":"x"})",
       "operator RegexReplace refused the configuration: "
       "nlohmann::json_abi_v3_11_2::detail::out_of_range: "
       "[json.exception.out_of_range.403] key 'regex_patten' not found"},
      {R"({"feature_name":"x","regex_patten":"("})",
       "operator RegexReplace refused the configuration: std::regex_error: "},
      {R"({"feature_name":"x","regex_patten":"a","icase":1})",
       "operator RegexReplace refused the configuration: "
       "nlohmann::json_abi_v3_11_2::detail::type_error: "
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {"{not json",
       "operator RegexReplace refused the configuration: std::runtime_error: "
       "parse RegexReplace config failed"},
  };
  for (const auto& c : refused) {
    const ProcessResult r = RunRegexReplace(c.config, {}, "[\"a\"]\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // The operator logs some refusals itself (glog, ERROR); fg_run's own
    // message is the last line.
    EXPECT_THAT(r.err, HasSubstr("fg_run: " + c.message));
  }

  const ProcessResult rows =
      RunRegexReplace(Example("phone_digits.json"), {}, "[\"1-2\"]\n[5]\n\n");
  EXPECT_EQ(rows.exit_status, 1);
  EXPECT_EQ(rows.out, "[\"12\"]\nnull\nnull\n");
  EXPECT_THAT(rows.err,
              HasSubstr("row 2: std::runtime_error: feature <phone_digits> "
                        "unsupported input type: St8optionalIlE\n"));
  EXPECT_THAT(rows.err, HasSubstr("row 3: std::logic_error: "));
}

TEST(FgRunExamples, SameOutputWithOneOrFourThreads) {
  std::string input;
  for (int row = 0; row < 6000; ++row) {
    input += row % 11 == 0 ? "[7]\n"
             : row % 3 == 0 ? "[[\"(555) " + std::to_string(row) + "-01\", null]]\n"
                            : "[\"+1 (555) " + std::to_string(row) + "\"]\n";
  }
  const ProcessResult one =
      RunRegexReplace(Example("phone_digits.json"), {"--threads", "1"}, input);
  const ProcessResult four =
      RunRegexReplace(Example("phone_digits.json"), {"--threads", "4"}, input);
  EXPECT_EQ(one.exit_status, 1);
  EXPECT_EQ(four.exit_status, 1);
  EXPECT_EQ(one.out, four.out);
  EXPECT_THAT(one.out, HasSubstr("[\"15555998\"]\n"));
}

}  // namespace
}  // namespace fg_run_test
