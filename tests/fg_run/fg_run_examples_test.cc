// fg_run over libregex_replace.so: the examples shipped in examples/ give
// the outputs docs/fg_run.md shows, and the operator's own failures reach the
// user as fg_run's messages.
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/fg_run/subprocess.h"

namespace fg_run_test {
namespace {

using ::testing::HasSubstr;

// Builds "fg_run run --plugin <plugin> --op RegexReplace --config <config>", appends the extra
// options and any input file path, and runs the command with input on standard input. config may
// be a file path or inline JSON; the cases below pass both.
ProcessResult RunRegexReplace(const std::string& config,
                              std::vector<std::string> extra,
                              const std::string& input) {
  std::vector<std::string> args = {FG_RUN_PATH, "run", "--plugin",
                                   REGEX_REPLACE_PLUGIN, "--op", "RegexReplace",
                                   "--config", config};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProcess(args, input);
}

// Joins EXAMPLES_DIR and the name with a slash; the test itself does not check that the file
// exists.
std::string Example(const std::string& name) {
  return std::string(EXAMPLES_DIR) + "/" + name;
}

TEST(FgRunExamples, EachExampleGivesItsDocumentedOutput) {
  struct ExampleCase {
    const char* name;
    std::vector<std::string> extra;
    const char* output;
  };
  // Each example runs with <name>.json as its configuration and <name>.jsonl as its input file.
  // delivery_minutes runs once per --as type: int32 and int64 write bare integers, float and
  // double add ".0", and str writes the same numbers as JSON strings.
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
    // The input file goes after the options as a trailing argument, and standard input stays
    // empty, so every row comes from the file.
    extra.push_back(Example(std::string(example.name) + ".jsonl"));
    const ProcessResult r = RunRegexReplace(
        Example(std::string(example.name) + ".json"), extra, "");
    // The expected error output is empty, so a warning on standard error also fails the example;
    // r.err is printed to show why the exit status differs.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, example.output);
    EXPECT_EQ(r.err, "");
  }
}

// The pattern ^x$ turns the row "x" into "nan". The other rows do not match and keep their text,
// which --as double then reads as numbers. NaN and the infinities have no JSON number form, so
// they are written as the strings "NaN", "Infinity" and "-Infinity", while 0.1 stays a bare
// number.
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

// Every bad input a user meets: one line naming the row or the option, the
// documented exit status, and every row either in the output or reported.
TEST(FgRunExamples, BadInputsGiveOneClearLineAndTheirExitStatus) {
  // The three groups are year, month and day, and the replacement writes them back as
  // day/month/year, so 2020-01-02 becomes 02/01/2020.
  const std::string date =
      R"J({"feature_name":"date_dmy","regex_patten":"(\\d{4})-(\\d{2})-(\\d{2})",)J"
      R"J("replacement":"$3/$2/$1"})J";
  struct BadInput {
    const char* what;
    std::vector<std::string> args;  // after --op RegexReplace
    std::string input;
    int exit_status;
    std::string out;
    std::string err;  // the whole of standard error
  };
  // A failed row gives exit status 1, a null output line, and processing of the later rows; a bad
  // configuration or option gives 2 and no output. The NUL case passes an explicit length of 37 so
  // the embedded NUL is kept. The NUL sits at byte 18, just after the 18 bytes of ["abc
  // 2020-01-02"], and the 37 bytes stop at the second row's closing bracket, so that row has no
  // newline after it. With --max-errors 1, row 1 is the first failure and is allowed; row 3 is the
  // second, so the run stops and row 4 is never written.
  const std::vector<BadInput> cases = {
      {"NUL inside a line: the row fails, nothing after it is lost",
       {"--config", date},
       std::string("[\"abc 2020-01-02\"]\0xyz\n[\"2021-03-04\"]\n", 37),
       1, "null\n[\"04/03/2021\"]\n",
       "row 1: invalid JSON at byte 18: a raw NUL byte (JSON text writes it "
       "\\u0000)\n"},
      {"a number where text is expected",
       {"--config", date}, "[\"2020-01-02\"]\n[7]\n",
       1, "[\"02/01/2020\"]\nnull\n",
       "row 2: std::runtime_error: feature <date_dmy> unsupported input type: "
       "St8optionalIlE (the row's inputs, as JSON: integer)\n"},
      {"a typo in a key is warned, with the nearest key",
       {"--config", R"({"feature_name":"x","regex_patten":"a","replace":"b"})"},
       "[\"aa\"]\n", 0, "[\"\"]\n",
       "fg_run: warning: configuration --config: key \"replace\" is not read "
       "by RegexReplace; the nearest key it reads is \"replacement\"\n"},
      {"a typo in a key refused with --strict-config",
       {"--strict-config", "--config",
        R"({"feature_name":"x","regex_patten":"a","replace":"b"})"},
       "[\"aa\"]\n", 2, "",
       "fg_run: configuration --config: key \"replace\" is not read by "
       "RegexReplace; the nearest key it reads is \"replacement\" "
       "(--strict-config)\n"},
      {"the natural spelling of the pattern key",
       {"--config", R"({"feature_name":"x","regex_pattern":"a"})"},
       "[\"a\"]\n", 2, "",
       "fg_run: configuration --config: no key \"regex_patten\" (it has "
       "\"regex_pattern\"; RegexReplace reads \"regex_patten\", spelled so)\n"},
      {"no pattern at all",
       {"--config", R"({"feature_name":"x"})"}, "[\"a\"]\n", 2, "",
       "fg_run: configuration --config: no key \"regex_patten\"\n"},
      {"a value of the wrong type",
       {"--config", R"({"feature_name":"x","regex_patten":"a","icase":1})"},
       "[\"a\"]\n", 2, "",
       "fg_run: configuration --config: key \"icase\" must be a boolean; got "
       "number\n"},
      {"a configuration that is not JSON",
       {"--config", "{not json"}, "[\"a\"]\n", 2, "",
       "fg_run: operator RegexReplace refused the configuration: "
       "std::runtime_error: parse RegexReplace config failed (the "
       "configuration is not JSON: parse error at line 1, column 3: syntax "
       "error while parsing object key - invalid literal; last read: '{no'; "
       "expected string literal)\n"},
      {"a pattern std::regex refuses",
       {"--config", R"({"feature_name":"x","regex_patten":"("})"},
       "[\"a\"]\n", 2, "",
       "fg_run: operator RegexReplace refused the configuration: "
       "std::regex_error: Mismatched '(' and ')' in regular expression\n"},
      {"an unknown locale",
       {"--locale", "xx_NO.such", "--config", date}, "[\"a\"]\n", 2, "",
       "fg_run: unknown locale 'xx_NO.such' (locale -a lists the installed "
       "ones)\n"},
      {"two configurations of one feature name",
       {"--config", date, "--config", date}, "[\"a\"]\n", 2, "",
       "fg_run: two configurations name the feature 'date_dmy': outputs are "
       "named by feature_name\n"},
      {"an empty array of configurations",
       {"--config", "[]"}, "[\"a\"]\n", 2, "",
       "fg_run: configuration --config is an empty array: no configuration "
       "to run\n"},
      {"an object row without the field read",
       {"--field", "text", "--keep", "id", "--config", date},
       "{\"id\":1,\"text\":\"2020-01-02\"}\n{\"id\":2,\"txt\":\"x\"}\n"
       "[\"2020-01-02\"]\n",
       1, "{\"id\":1,\"date_dmy\":[\"02/01/2020\"]}\nnull\nnull\n",
       "row 2: no field \"text\"\n"
       "row 3: a row must be a JSON object with the fields given by --field; "
       "got array\n"},
      {"--keep without --field",
       {"--keep", "id", "--config", date}, "", 2, "",
       "fg_run: --keep needs --field: only object rows have fields to keep "
       "(fg_run --help shows the usage)\n"},
      {"--max-errors that is not a number",
       {"--max-errors", "-1", "--config", date}, "", 2, "",
       "fg_run: --max-errors must be a whole number from 0; got '-1' "
       "(fg_run --help shows the usage)\n"},
      {"--max-errors stops at the failed row after the Nth",
       {"--max-errors", "1", "--config", date},
       "[1]\n[\"2020-01-02\"]\n[2]\n[\"2021-01-02\"]\n", 1,
       "null\n[\"02/01/2020\"]\n",
       "row 1: std::runtime_error: feature <date_dmy> unsupported input type: "
       "St8optionalIlE (the row's inputs, as JSON: integer)\n"
       "row 3: std::runtime_error: feature <date_dmy> unsupported input type: "
       "St8optionalIlE (the row's inputs, as JSON: integer)\n"
       "fg_run: stopped after more than 1 failed rows\n"},
  };
  // These cases go straight to RunProcess rather than RunRegexReplace, because some pass no
  // --config or put options before it; each case's arguments follow "--op RegexReplace".
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {FG_RUN_PATH, "run", "--plugin",
                                     REGEX_REPLACE_PLUGIN, "--op",
                                     "RegexReplace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(args, c.input);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, c.out);
    // Standard error is compared whole, so every message must be exactly one line and there must
    // be no extra output.
    EXPECT_EQ(r.err, c.err);
  }
}

// Bytes that are not UTF-8 go through as bytes: read raw or as the \udcXX
// escapes fg_run writes for them, so one fg_run reads what another wrote,
// and --locale gives Latin-1 text its own classes.
TEST(FgRunExamples, LatinOneBytesRoundTripAndFollowTheLocale) {
  // [[:alpha:]]+ wraps each run of letters in angle brackets.
  const std::string words =
      R"({"feature_name":"w","regex_patten":"[[:alpha:]]+","replacement":"<$&>"})";
  // The literal is split after \xfc because "b" is a hex digit: written as one literal, the escape
  // would take the "b" in as well.
  const std::string latin1 = "[\"caf\xe9 \xfc" "ber\"]\n";
  const std::string escaped = "[\"caf\\udce9 \\udcfcber\"]\n";
  struct LocaleCase {
    std::vector<std::string> args;
    std::string out;
  };
  // In the default locale the bytes 0xE9 and 0xFC are not letters, so only "caf" and "ber" are
  // wrapped. With the ISO-8859-1 locale they are letters, so "caf\xe9" and "\xfcber" are wrapped
  // whole. The raw input and the escaped input must give the same line.
  const std::vector<LocaleCase> cases = {
      {{}, "[\"<caf>\\udce9 \\udcfc<ber>\"]\n"},
      {{"--locale", "de_DE.iso88591"}, "[\"<caf\\udce9> <\\udcfcber>\"]\n"},
  };
  for (const LocaleCase& c : cases) {
    for (const std::string& input : {latin1, escaped}) {
      // c.args[1] is the locale name, so the trace shows which locale each run used.
      SCOPED_TRACE(input + (c.args.empty() ? "" : c.args[1]));
      const ProcessResult r = RunRegexReplace(words, c.args, input);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    }
  }
  // The output of one run is the input of the next: an identity rewrite
  // gives back the same line.
  const std::string identity =
      R"({"feature_name":"i","regex_patten":"x","replacement":"x"})";
  const ProcessResult first = RunRegexReplace(identity, {}, latin1);
  const ProcessResult second = RunRegexReplace(identity, {}, first.out);
  EXPECT_EQ(first.out, escaped);
  EXPECT_EQ(second.out, escaped);
  EXPECT_EQ(second.exit_status, 0);
}

// Object rows, kept fields, several configurations in one pass: one output
// line per row, features named by their feature_name, a failed feature null.
TEST(FgRunExamples, FieldsKeptFieldsAndSeveralFeatures) {
  const std::string digits = Example("phone_digits.json");
  // A JSON array of two configurations that run in one pass: "upper" replaces each lowercase
  // letter with "*", and "first" keeps only the first character.
  const std::string both =
      R"([{"feature_name":"upper","regex_patten":"[a-z]","replacement":"*"},)"
      R"({"feature_name":"first","regex_patten":"^(.).*$","replacement":"$1"}])";
  struct FeatureCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exit_status;
    std::string out;
    std::string err;
  };
  // Kept fields come first in --keep order and the feature comes last; a missing kept field and a
  // null phone are written as null and [] respectively. Row 2's kept id carries the byte 0xE9,
  // which triggers the UTF-8 warning while the exit status stays 0. With --field b before --field
  // a, the operator reads "3-4" and writes "34".
  const std::vector<FeatureCase> cases = {
      {"object rows, kept fields in --keep order, a missing one null",
       {"--config", digits, "--field", "phone", "--keep", "id", "--keep",
        "meta", "--keep", "absent"},
       "{\"phone\":\"(555) 123\",\"id\":7,\"meta\":{\"a\":[1,2.5,true,null]}}\n"
       "{\"id\":\"x\\udce9\",\"phone\":null}\n",
       0,
       "{\"id\":7,\"meta\":{\"a\":[1,2.5,true,null]},\"absent\":null,"
       "\"phone_digits\":[\"555123\"]}\n"
       "{\"id\":\"x\\udce9\",\"meta\":null,\"absent\":null,"
       "\"phone_digits\":[]}\n",
       "row 2: output is not valid UTF-8; its invalid bytes are written as "
       "\\udcXX escapes\n"},
      {"two fields are two inputs; the operator reads the first",
       {"--config", digits, "--field", "b", "--field", "a"},
       "{\"a\":\"1-2\",\"b\":\"3-4\"}\n", 0,
       "{\"phone_digits\":[\"34\"]}\n", ""},
      {"an array of configurations on array rows",
       {"--config", both}, "[\"ab C\"]\n", 0,
       "{\"upper\":[\"** C\"],\"first\":[\"a\"]}\n", ""},
      {"--config given twice, numeric outputs",
       {"--config", digits, "--config",
        R"({"feature_name":"n","regex_patten":"a","replacement":"b"})",
        "--as", "int64"},
       "[\"a1\"]\n", 0,
       "{\"phone_digits\":[1],\"n\":[0]}\n", ""},
      {"a failed feature is null, the other kept",
       {"--config", both, "--field", "t", "--keep", "id"},
       "{\"id\":1,\"t\":[\"xy\",\"Z\"]}\n{\"id\":2,\"t\":5}\n", 1,
       "{\"id\":1,\"upper\":[\"**\",\"Z\"],\"first\":[\"x\",\"Z\"]}\n"
       "{\"id\":2,\"upper\":null,\"first\":null}\n",
       "row 2: feature upper: std::runtime_error: feature <upper> unsupported "
       "input type: St8optionalIlE (the row's inputs, as JSON: integer); "
       "feature first: std::runtime_error: feature <first> unsupported input "
       "type: St8optionalIlE (the row's inputs, as JSON: integer)\n"},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {FG_RUN_PATH, "run", "--plugin",
                                     REGEX_REPLACE_PLUGIN, "--op",
                                     "RegexReplace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case runs with 1 and with 3 threads and must give byte-identical output and errors, so
    // neither row order nor error lines may depend on the thread count.
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> with_threads = args;
      with_threads.insert(with_threads.end(), {"--threads", threads});
      const ProcessResult r = RunProcess(with_threads, c.input);
      EXPECT_EQ(r.exit_status, c.exit_status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// explain reads a configuration back as the operator reads it and names the
// engine its pattern gets, with the reason and the limits.
TEST(FgRunExamples, ExplainNamesEngineReasonAndLimits) {
  struct ExplainCase {
    std::vector<std::string> args;  // after "explain"
    int exit_status;
    std::vector<std::string> lines;  // each a line of the output, in order
  };
  // Each expected string is only the start of an output line, so lines that end in ": " or "; "
  // leave the rest of that line unchecked. The refused cases exit with status 2.
  const std::vector<ExplainCase> cases = {
      {{Example("phone_digits.json")}, 0,
       {"configuration " + Example("phone_digits.json") + ":",
        "  feature_name     \"phone_digits\"",
        "  regex_patten     \"[^0-9]+\"",
        "  icase            false (default)",
        "  replacement      \"\"",
        "  default_value    \"\" (default)",
        "  locale           \"C\"",
        "  engine           a dedicated loop: the pattern is one of the shapes "
        "the loops serve (literals, one class or character, short sequences "
        "of them, alternations of literals), with a replacement the loop "
        "writes itself",
        "  required literal [\\x00-/:-\\xff], 0 bytes after the start of "
        "every match",
        "  limits           none: a dedicated loop takes time and memory in "
        "proportion to the row, and refuses no row"}},
      {{R"({"feature_name":"b","regex_patten":"(a|)*b","replace":"x"})"}, 0,
       {"configuration --config:",
        "  warning          key \"replace\" is not read by RegexReplace; the "
        "nearest key it reads is \"replacement\"",
        "  engine           the backtracking matcher, because PCRE2 does not "
        "serve it: ",
        "  required literal b, at a distance from the match start that varies; ",
        "  limits           the backtracking matcher refuses a row with "
        "std::regex_error error_complexity after 200,000,000 automaton states "}},
      {{R"({"feature_name":"g","regex_patten":"\\s[a-z]{0,12}ing\\s"})"}, 0,
       {"  required literal ing[\\x09-\\x0d ], 1 to 13 bytes after the start "
        "of every match; rules out texts without it and names the starts "
        "tried, within its distance's bounds"}},
      {{"--locale", "de_DE.iso88591",
        R"({"feature_name":"w","regex_patten":"\\bx"})"}, 0,
       {"  locale           \"de_DE.iso88591\""}},
      {{R"({"feature_name":"p","regex_patten":"(("})"}, 2,
       {"  refused          the pattern: std::regex_error: "}},
      {{R"({"feature_name":"p","regex_pattern":"a"})"}, 2,
       {"  refused          no key \"regex_patten\" (it has \"regex_pattern\""}},
  };
  for (const ExplainCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {FG_RUN_PATH, "explain"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(args, "");
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    // Each expected line starts a line of the output, in order.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = r.out.find("\n" + line, at == 0 ? 0 : at - 1);
      const bool first = at == 0 && r.out.compare(0, line.size(), line) == 0;
      ASSERT_TRUE(first || found != std::string::npos)
          << "no line starting " << line << " in\n" << r.out;
      at = first ? line.size() : found + 1 + line.size();
    }
  }
}

// The help text must mention each listed option, and SIGINT as well. With --explain the
// explanation goes to standard error while the run proceeds: [^0-9]+ removes the dash, so "5-5"
// becomes "55".
TEST(FgRunExamples, VersionHelpAndExplainOnRun) {
  const ProcessResult version = RunProcess({FG_RUN_PATH, "--version"}, "");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("fg_run 1."));
  const ProcessResult help = RunProcess({FG_RUN_PATH, "run", "--help"}, "");
  EXPECT_EQ(help.exit_status, 0);
  for (const char* option : {"--field", "--keep", "--locale", "--max-errors",
                             "--explain", "--strict-config", "SIGINT"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
  // --explain writes the explanation on standard error and runs as usual.
  const ProcessResult run = RunRegexReplace(Example("phone_digits.json"),
                                            {"--explain"}, "[\"5-5\"]\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "[\"55\"]\n");
  EXPECT_THAT(run.err, HasSubstr("  engine           a dedicated loop"));
}

TEST(FgRunExamples, SameOutputWithOneOrFourThreads) {
  // Every 11th row, starting at row 0, is [7], an integer input that fails, so both runs exit with
  // status 1. The check for 11 comes first, so row 33 is [7] too. Other multiples of 3 hold a
  // nested array of a string and a null, and the remaining rows hold one string.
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
  // Row 5998 is neither a multiple of 11 nor of 3, so it holds "+1 (555) 5998", and stripping the
  // non-digits gives 15555998.
  EXPECT_THAT(one.out, HasSubstr("[\"15555998\"]\n"));
}

}  // namespace
}  // namespace fg_run_test
