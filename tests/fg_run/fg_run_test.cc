// End-to-end tests of fg_run: each test runs the built program as a
// subprocess over the test plug-in's operators (see test_ops.cc) and checks
// what it writes and how it exits.
#include <signal.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/fg_run/subprocess.h"

namespace fg_run_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Splits at each '\n' and drops it; a final '\n' adds no empty element, so "a\nb\n" and "a\nb"
// both give {"a","b"}, "" gives none and "\n" gives {""}. Line counts thus match the rows fg_run
// wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Ends every line with '\n', the last one included, so every row arrives complete; an empty list
// gives an empty input.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Takes args by value so the caller's list is untouched; FG_RUN_PATH goes first because RunProcess
// spawns argv[0] as the program's path.
ProcessResult FgRun(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), FG_RUN_PATH);
  return RunProcess(args, input);
}

// fg_run run with the Echo operator of the test plug-in.
ProcessResult RunEcho(std::vector<std::string> extra, const std::string& input) {
  // The fixed options come first; extra options and an input path follow them.
  std::vector<std::string> args = {"run", "--plugin", TEST_PLUGIN, "--op",
                                   "Echo", "--config", "{}"};
  args.insert(args.end(), extra.begin(), extra.end());
  return FgRun(args, input);
}

// ExpectOutputs compares expected with the whole output line, while the unsupported-value test
// only needs it to occur inside the error line.
struct LineCase {
  std::string row;       // one input line
  std::string expected;  // its output line, or for errors a part of the message
};

// Runs all cases as the rows of one input and checks them line by line.
void ExpectOutputs(const std::vector<std::string>& extra,
                   const std::vector<LineCase>& cases) {
  // Splitting the cases into parallel lists lets one process run the whole table, with case i as
  // row i + 1.
  std::vector<std::string> rows, expected;
  for (const auto& c : cases) {
    rows.push_back(c.row);
    expected.push_back(c.expected);
  }
  const ProcessResult r = RunEcho(extra, JoinLines(rows));
  // Exit status 0 and an empty standard error mean that no row failed.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = Lines(r.out);
  // ASSERT stops here, since indexing out below would run past its end if the counts differed.
  ASSERT_EQ(out.size(), cases.size()) << r.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Reports the 1-based row number, as fg_run numbers its rows.
    EXPECT_EQ(out[i], expected[i]) << "row " << i + 1 << ": " << rows[i];
  }
}

// Echo writes each input as its kind and value. Lists take the kind of their elements, so [1,2.5]
// becomes doubles, and an empty [] or {} takes the text kind. Null becomes an absent text, and map
// entries are written in key order, a repeated key keeping its last value. Spaces around the row
// and a trailing \r are dropped, 1e2 is a double although whole, and the escaped surrogate pair
// decodes to one four-byte UTF-8 character.
TEST(FgRunMapping, EachJsonValueBecomesItsFeatureValue) {
  ExpectOutputs({}, {
      {R"(["abc"])", R"(["str:abc"])"},
      {R"([""])", R"(["str:"])"},
      {R"([null])", R"(["str:<absent>"])"},
      {R"([5])", R"(["long:5"])"},
      {R"([-7])", R"(["long:-7"])"},
      {R"([9223372036854775807])", R"(["long:9223372036854775807"])"},
      {R"([-9223372036854775808])", R"(["long:-9223372036854775808"])"},
      {R"([2.5])", R"(["double:2.5"])"},
      {R"([1e2])", R"(["double:100"])"},
      {R"([-0.0])", R"(["double:-0"])"},
      {R"([["a","b"]])", R"(["strs:a|b"])"},
      {R"([[]])", R"(["strs:"])"},
      {R"([[1,-2]])", R"(["longs:1|-2"])"},
      {R"([[1,2.5]])", R"(["doubles:1|2.5"])"},
      {R"([[0.5,1.5]])", R"(["doubles:0.5|1.5"])"},
      {R"([[["a","b"],[],["c"]]])", R"(["lists:a,b||c"])"},
      {R"([{"k":"v","a":""}])", R"(["map_str:a=,k=v"])"},
      {R"([{"k":1,"j":-2}])", R"(["map_long:j=-2,k=1"])"},
      {R"([{"k":1,"j":0.5}])", R"(["map_double:j=0.5,k=1"])"},
      {R"([{}])", R"(["map_str:"])"},
      {R"([{"k":"first","k":"last"}])", R"(["map_str:k=last"])"},
      {R"(["a",1,null,[2]])", R"(["str:a","long:1","str:<absent>","longs:2"])"},
      {R"( [ "spaced" ] )", R"(["str:spaced"])"},
      {"[\"crlf\"]\r", R"(["str:crlf"])"},
      {R"(["\u00e9\ud83d\ude00"])", "[\"str:\xc3\xa9\xf0\x9f\x98\x80\"]"},
  });
}

// Each row fails on its own. The message gives the 0-based input index after the 1-based row, and
// names the JSON type that cannot map: booleans, mixed or null elements, objects inside arrays,
// lists three deep, or integers past the int64 range. Error offsets count from 0: in the 7-byte
// row with a NUL after the opening bracket, quote and a, the NUL is byte 3.
TEST(FgRunMapping, UnsupportedValuesFailTheRowNamingTheJsonType) {
  const std::vector<LineCase> cases = {
      {R"([true])", "input 0: unsupported JSON value: boolean"},
      {R"(["ok",false])", "input 1: unsupported JSON value: boolean"},
      {R"([[true]])", "input 0: unsupported JSON value: array holding boolean"},
      {R"([["a",1]])", "array holding string and integer"},
      {R"([[null]])", "array holding null"},
      {R"([["a",null]])", "array holding string and null"},
      {R"([[["a"],"b"]])", "array holding array and string"},
      {R"([[[1]]])", "array of arrays holding integer"},
      {R"([[["a",2.5]]])", "array of arrays holding string and number"},
      {R"([[{}]])", "array holding object"},
      {R"([[[["a"]]]])", "input 0: unsupported JSON value: nested deeper"},
      {R"([{"a":true}])", "object holding boolean values"},
      {R"([{"a":"x","b":1}])", "object holding string and integer values"},
      {R"([{"a":null}])", "object holding null values"},
      {R"([{"a":["x"]}])", "object holding array values"},
      {R"([9223372036854775808])", "integer 9223372036854775808 does not fit 64 signed bits"},
      {R"([-9223372036854775809])", "integer -9223372036854775809 does not fit 64 signed bits"},
      {R"([[1,123456789012345678901234]])", "integer 123456789012345678901234 does not fit"},
      {R"({"a":1})", "a row must be a JSON array of inputs; got object"},
      {R"("text")", "a row must be a JSON array of inputs; got string"},
      {R"(null)", "a row must be a JSON array of inputs; got null"},
      {R"(42)", "a row must be a JSON array of inputs; got integer"},
      {R"([1,)", "invalid JSON at byte"},
      {R"(["a"] x)", "invalid JSON at byte"},
      {R"(['a'])", "invalid JSON at byte"},
      {std::string("[\"a\0b\"]", 7), "invalid JSON at byte 3: a raw NUL byte"},
      {std::string("[\"abc\"]\0[\"xyz\"]", 15),
       "invalid JSON at byte 7: a raw NUL byte"},
      {R"(["\udc41"])", "invalid JSON at byte"},  // stands for no byte
      {R"(["\ud800"])", "invalid JSON at byte"},
      {R"(["\udcff\x"])", "invalid JSON at byte"},
  };
  // All rows go to one run, each ending in '\n' so none is cut short.
  std::string input;
  for (const auto& c : cases) input += c.row + "\n";
  const ProcessResult r = RunEcho({}, input);
  // Any failed row makes the exit status 1, unlike the status 2 of a refused run.
  EXPECT_EQ(r.exit_status, 1);
  // A failed row still writes an output line, null, so output line n stays row n.
  EXPECT_THAT(Lines(r.out), ::testing::Each("null"));
  EXPECT_EQ(Lines(r.out).size(), cases.size());
  const std::vector<std::string> errors = Lines(r.err);
  // One error line per row keeps errors[i] on row i + 1; ASSERT guards the indexing below.
  ASSERT_EQ(errors.size(), cases.size()) << r.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string prefix = "row " + std::to_string(i + 1) + ": ";
    EXPECT_THAT(errors[i], StartsWith(prefix)) << cases[i].row;
    EXPECT_THAT(errors[i], HasSubstr(cases[i].expected)) << cases[i].row;
  }
}

// Rows that fail in every way an operator or its input can fail, between
// rows that succeed.
const char kMixedRows[] =
    "[\"one\"]\n"
    "[\"two\"\n"
    "[\"three\"]\n"
    "\n"
    "[\"!throw\"]\n"
    "[\"!throw-int\"]\n"
    "[\"!status\"]\n"
    "   \n"
    "[\"nine\"]";  // no '\n' after the last line

// Nine lines give nine output lines: the unterminated last line is still a row. The empty and
// blank lines reach the operator with no inputs and fail there. Six rows fail: the bad JSON of row
// 2, rows 4 and 8 with no inputs, and the three rows asking Echo to fail.
TEST(FgRunRowErrors, FailedRowsWriteNullAndNameTheirLine) {
  const ProcessResult r = RunEcho({}, kMixedRows);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_THAT(Lines(r.out),
              ElementsAre(R"(["str:one"])", "null", R"(["str:three"])", "null",
                          "null", "null", "null", "null", R"(["str:nine"])"));
  const std::vector<std::string> errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 6u) << r.err;
  EXPECT_THAT(errors[0], StartsWith("row 2: invalid JSON at byte 7: "));
  // An operator's failure is followed by what the row held, in JSON terms.
  EXPECT_EQ(errors[1], "row 4: std::logic_error: no inputs "
                       "(the row's inputs, as JSON: none)");
  // A thrown std::exception shows its type and message, a thrown int shows only its type, and a
  // returned status shows its number. The suffix names the JSON type of the row's input, here
  // string, rather than its value.
  EXPECT_EQ(errors[2], "row 5: std::runtime_error: asked to throw "
                       "(the row's inputs, as JSON: string)");
  EXPECT_EQ(errors[3], "row 6: exception of type int "
                       "(the row's inputs, as JSON: string)");
  EXPECT_EQ(errors[4], "row 7: the operation returned status 3 "
                       "(the row's inputs, as JSON: string)");
  EXPECT_EQ(errors[5], "row 8: std::logic_error: no inputs "
                       "(the row's inputs, as JSON: none)");
}

// --fail-fast stops at row 2, the first failure. Only row 1 is written, the failing row gets no
// null line, and its error is the only line on standard error, with no summary after it.
TEST(FgRunRowErrors, FailFastStopsAfterWritingEveryEarlierRow) {
  const ProcessResult r = RunEcho({"--fail-fast"}, kMixedRows);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "[\"str:one\"]\n");
  EXPECT_THAT(Lines(r.err), ElementsAre(StartsWith("row 2: invalid JSON")));
}

// The 12000 rows span several chunks, and rows 7001 and 9000 throw. With one thread or four,
// output stops after row 7000 and only row 7001's error appears; the later failure at row 9000 is
// never reported.
TEST(FgRunRowErrors, FailFastAcrossChunksAndThreads) {
  std::string input;
  for (int row = 1; row <= 12000; ++row) {
    // Every other row holds one integer, which Echo writes as long:N.
    input += row == 7001 || row == 9000 ? "[\"!throw\"]\n"
                                        : "[" + std::to_string(row) + "]\n";
  }
  for (const char* threads : {"1", "4"}) {
    const ProcessResult r = RunEcho({"--fail-fast", "--threads", threads}, input);
    EXPECT_EQ(r.exit_status, 1);
    const std::vector<std::string> out = Lines(r.out);
    // ASSERT before out.back(), which needs a line; 7000 lines means every row before the failure
    // was written.
    ASSERT_EQ(out.size(), 7000u) << "threads " << threads;
    EXPECT_EQ(out.back(), R"(["long:7000"])");
    EXPECT_EQ(r.err, "row 7001: std::runtime_error: asked to throw "
                     "(the row's inputs, as JSON: string)\n");
  }
}

// An input path, "-" and no argument at all read the same rows. A run where every row succeeds
// writes nothing to standard error, and an empty input is zero rows: exit 0 and no output.
TEST(FgRunRowErrors, AllRowsDoneExitsZeroFromFileOrStandardInput) {
  const std::string rows = "[\"a\"]\n[\"b\"]\n";
  const std::string path = WriteTempFile("rows.jsonl", rows);
  // Standard input is empty here, so the output can only come from the file.
  const ProcessResult from_file = RunEcho({path}, "");
  const ProcessResult from_stdin = RunEcho({"-"}, rows);
  const ProcessResult implicit_stdin = RunEcho({}, rows);
  for (const auto& r : {from_file, from_stdin, implicit_stdin}) {
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "[\"str:a\"]\n[\"str:b\"]\n");
    EXPECT_EQ(r.err, "");
  }
  const ProcessResult empty = RunEcho({}, "");
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.out, "");
}

TEST(FgRunRowErrors, StopSignalsFinishTheRowsReadAndWriteNoCutLine) {
  struct SignalCase {
    int signal_number;
    const char* name;
    int exit_status;
  };
  // The last line has not arrived whole when the signal comes: it is not a
  // row, and no output line is cut.
  const std::string input = "[\"a\"]\n[\"b\"]\n[\"!throw\"]\n[\"d";
  for (const SignalCase& c : {SignalCase{SIGINT, "SIGINT", 130},
                              SignalCase{SIGTERM, "SIGTERM", 143}}) {
    SCOPED_TRACE(c.name);
    // RunProcessAndSignal keeps the input pipe open, so fg_run waits on the unfinished last line
    // until the signal comes.
    const ProcessResult r = RunProcessAndSignal(
        {FG_RUN_PATH, "run", "--plugin", TEST_PLUGIN, "--op", "Echo",
         "--config", "{}", "-"},
        input, c.signal_number);
    // The status is 128 plus the signal number: SIGINT is 2, giving 130, and SIGTERM is 15, giving
    // 143.
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, "[\"str:a\"]\n[\"str:b\"]\nnull\n");
    const std::vector<std::string> errors = Lines(r.err);
    // The failed row's error, then the stop message, then the summary line, which counts 3 rows
    // with 1 failed.
    ASSERT_EQ(errors.size(), 3u) << r.err;
    EXPECT_THAT(errors[0], StartsWith("row 3: std::runtime_error: asked to throw"));
    EXPECT_EQ(errors[1], std::string("fg_run: stopped by ") + c.name +
                             ": 3 rows read and written whole; the input "
                             "after row 3 was not read");
    EXPECT_THAT(errors[2], StartsWith("fg_run: 3 rows, 1 failed, "));
  }
}

// On a terminal, a file input's progress line shows the part done and the
// time left; `script` gives the run a terminal.
TEST(FgRunRowErrors, ProgressOnATerminalShowsPercentAndTimeLeft) {
  // Each row is 6 bytes, 60000 in all. At the progress line after 4096 rows, both rows and bytes
  // stand at 40.96%, so 40 or 41 is accepted however the percent is rounded.
  std::string rows;
  for (int row = 0; row < 10000; ++row) rows += "[\"r\"]\n";
  const std::string path = WriteTempFile("progress.jsonl", rows);
  // Inside the command, fg_run's standard output goes to /dev/null, so only its standard error
  // reaches the terminal script provides, and from there r.out.
  const std::string command = std::string(FG_RUN_PATH) + " run --plugin " +
                              TEST_PLUGIN + " --op Echo --config {} " +
                              "--threads 1 " + path + " > /dev/null";
  // -q drops script's own messages, -e passes on the command's exit status, -c gives the command,
  // and the typescript goes to /dev/null.
  const ProcessResult r =
      RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, "");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::ContainsRegex("fg_run: 4096 rows, [0-9]+ rows/s, "
                                              "4[01]%, ETA [0-9]+:[0-9][0-9]"));
}

// --as turns Echo's output into numbers. Texts holding numbers convert, and whole floats and
// doubles print with .0. Infinities and NaN become the JSON strings Infinity, -Infinity and NaN,
// since JSON has no such numbers, and 1e300 overflows a float to Infinity. 16777217 is 2^24 + 1
// and needs 25 significant bits, one more than a float holds, so it rounds to 16777216.
TEST(FgRunOutputs, EachOutputKind) {
  struct KindCase {
    const char* as;
    std::vector<LineCase> cases;
  };
  const std::vector<KindCase> kinds = {
      {"int32", {{R"([42])", "[42]"}, {R"(["-7"])", "[-7]"},
                 {R"([[1,2,3]])", "[1,2,3]"}, {R"([2147483647])", "[2147483647]"}}},
      {"int64", {{R"([1234567])", "[1234567]"},
                 {R"([-3])", "[-3]"}, {R"([[1,2]])", "[1,2]"}}},
      {"float", {{R"(["0.1"])", "[0.1]"}, {R"([3])", "[3.0]"},
                 {R"([1e300])", R"(["Infinity"])"},
                 {R"(["-inf"])", R"(["-Infinity"])"},
                 {R"(["nan"])", R"(["NaN"])"},
                 {R"([16777217])", "[16777216.0]"},
                 {R"([1.0000001])", "[1.0000001]"}}},
      {"double", {{R"(["0.1"])", "[0.1]"}, {R"([3])", "[3.0]"},
                  {R"([0.30000000000000004])", "[0.30000000000000004]"},
                  {R"([1e21])", "[1e+21]"}, {R"([-2.5e-300])", "[-2.5e-300]"},
                  {R"(["inf"])", R"(["Infinity"])"},
                  {R"(["-nan"])", R"(["NaN"])"},
                  {R"([[0.5,1]])", "[0.5,1.0]"}}},
      {"str", {{R"(["x",2])", R"(["str:x","long:2"])"}}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.as);
    // Each kind runs as its own process over its own rows.
    ExpectOutputs({"--as", kind.as}, kind.cases);
  }
}

TEST(FgRunOutputs, TextsAreEscapedAndInvalidUtf8BytesKept) {
  // The Echo operator writes the bytes given in hex after "!bytes:".
  ExpectOutputs({}, {
      {R"(["!bytes:225c2f0a0d0908"])", R"(["\"\\/\n\r\t\b"])"},
      {R"(["!bytes:011f7f"])", R"(["\u0001\u001f)" "\x7f" R"("])"},
      {R"(["!bytes:c3a9e282acf09f9880"])", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"},
  });
  struct BytesCase {
    const char* hex;
    const char* expected;
  };
  const std::vector<BytesCase> invalid = {
      {"61ff62", R"(["a\udcffb"])"},                   // byte never valid
      {"80", R"(["\udc80"])"},                         // stray continuation
      {"c0af", R"(["\udcc0\udcaf"])"},                 // overlong '/'
      {"eda080", R"(["\udced\udca0\udc80"])"},         // encoded surrogate
      {"f4908080", R"(["\udcf4\udc90\udc80\udc80"])"}, // above U+10FFFF
      {"e282", R"(["\udce2\udc82"])"},                 // cut short
      {"c3a9c3", "[\"\xc3\xa9\\udcc3\"]"},             // valid, then cut short
  };
  std::string input, expected;
  for (const auto& c : invalid) {
    input += std::string(R"(["!bytes:)") + c.hex + "\"]\n";
    expected += std::string(c.expected) + "\n";
  }
  const ProcessResult r = RunEcho({}, input);
  // Invalid UTF-8 does not fail a row: the exit status is 0, one warning names the first such row,
  // and a closing line counts all 7.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_THAT(Lines(r.err),
              ElementsAre(StartsWith("row 1: output is not valid UTF-8"),
                          "fg_run: 7 rows had output that is not valid UTF-8"));
}

// A refused run exits 2 before any row is processed, writes no output and exactly one error line,
// even though an input row is waiting on standard input.
TEST(FgRunSetup, RefusedRunsWriteOneMessageNoOutputAndExitTwo) {
  const std::string config_file = WriteTempFile("config.json", "{}");
  const std::vector<std::string> echo = {"run", "--plugin", TEST_PLUGIN, "--op", "Echo"};
  // Takes base by value, so each case gets its own copy of echo with more appended.
  auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  struct SetupCase {
    std::vector<std::string> args;
    std::string message;
  };
  // Operator names are matched case by case, as echo is refused. The unknown-operator message
  // lists the plug-in's names in registry order.
  const std::vector<SetupCase> cases = {
      {{}, "fg_run: no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"list"}, "list needs the plug-in's path"},
      {{"list", TEST_PLUGIN, "extra"}, "list takes one argument"},
      {{"run", "--plugin", TEST_PLUGIN, "--config", "{}"}, "run needs --op"},
      {with(echo, {}), "run needs --config"},
      {with(echo, {"--config", "{}", "--as", "int"}), "--as must be one of"},
      {with(echo, {"--config", "{}", "--threads", "0"}), "--threads must be"},
      {with(echo, {"--config", "{}", "--threads", "two"}), "--threads must be"},
      {with(echo, {"--config", "{}", "--op", "Echo"}), "--op given twice"},
      {with(echo, {"--config", "{}", "--verbose"}), "unknown option '--verbose'"},
      {with(echo, {"--config", "{}", "-x"}), "unknown option '-x'"},
      {with(echo, {"--config", "{}", "a.jsonl", "b.jsonl"}), "given twice"},
      {with(echo, {"--config"}), "--config needs a value"},
      {{"run", "--plugin", "/no/such/plugin.so", "--op", "Echo", "--config", "{}"},
       "cannot load plug-in: /no/such/plugin.so: cannot open shared object file"},
      {{"list", NOT_A_PLUGIN}, "is not an operator plug-in: "},
      {{"run", "--plugin", TEST_PLUGIN, "--op", "Nope", "--config", "{}"},
       "unknown operator 'Nope'; the plug-in has Echo, Fragile, Null"},
      {{"run", "--plugin", TEST_PLUGIN, "--op", "echo", "--config", "{}"},
       "unknown operator 'echo'"},
      {with(echo, {"--config", R"({"refuse":1})"}),
       "operator Echo refused the configuration: std::invalid_argument: "
       "configuration says refuse"},
      {with(echo, {"--config", R"({"status":1})"}),
       "operator Echo refused the configuration: status 7"},
      {{"run", "--plugin", TEST_PLUGIN, "--op", "Fragile", "--config", "{}"},
       "operator Fragile refused the configuration: "
       "fg::IFeatureOP::NotOverriddenException: unimplemented method called: "
       "Initialize"},
      {{"run", "--plugin", TEST_PLUGIN, "--op", "Null", "--config", "{}"},
       "the creator of operator 'Null' returned no object"},
      {with(echo, {"--config", "/no/such/config.json"}),
       "cannot read configuration /no/such/config.json: No such file"},
      {with(echo, {"--config", config_file, "/no/such/rows.jsonl"}),
       "cannot open input /no/such/rows.jsonl: No such file"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = FgRun(c.args, "[\"row\"]\n");
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(Lines(r.err), ElementsAre(HasSubstr(c.message)));
  }
}

// --config takes a file path as well as inline JSON.
TEST(FgRunSetup, ConfigurationFromFileOrInline) {
  const std::string refusing = WriteTempFile("refuse.json", R"({"refuse": true})");
  const ProcessResult from_file = FgRun(
      {"run", "--plugin", TEST_PLUGIN, "--op", "Echo", "--config", refusing}, "");
  EXPECT_EQ(from_file.exit_status, 2);
  EXPECT_THAT(from_file.err, HasSubstr("configuration says refuse"));

  const std::string plain = WriteTempFile("plain.json", "{}");
  const ProcessResult ok = FgRun(
      {"run", "--plugin=" TEST_PLUGIN, "--op=Echo", "--config=" + plain}, "[1]\n");
  EXPECT_EQ(ok.exit_status, 0) << ok.err;
  EXPECT_EQ(ok.out, "[\"long:1\"]\n");
}

// list writes one operator name per line, in the plug-in's registry order, and nothing on standard
// error.
TEST(FgRunList, PrintsTheRegisteredNamesInRegistryOrder) {
  const ProcessResult r = FgRun({"list", TEST_PLUGIN}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Echo\nFragile\nNull\n");
  EXPECT_EQ(r.err, "");
}

TEST(FgRunThreads, OutputIsTheSameWhateverTheThreadCount) {
  // Several chunks' worth of rows of every kind, failures included.
  std::string input;
  // Rows cycle through seven kinds by row % 7. Kinds 0, 3 and 5 fail: a throw, text that is not
  // JSON, and an empty line with no inputs.
  for (int row = 1; row <= 9000; ++row) {
    switch (row % 7) {
      case 0: input += "[\"!throw\"]\n"; break;
      case 1: input += "[\"text " + std::to_string(row) + "\"]\n"; break;
      case 2: input += "[[" + std::to_string(row) + ",1.5]]\n"; break;
      case 3: input += "not json\n"; break;
      case 4: input += "[{\"k\":" + std::to_string(row) + "}]\n"; break;
      case 5: input += "\n"; break;
      default: input += "[" + std::to_string(row) + ",null]\n"; break;
    }
  }
  // --stats ends standard error with the summary line checked below.
  const ProcessResult one = RunEcho({"--threads", "1", "--stats"}, input);
  const ProcessResult four = RunEcho({"--threads", "4", "--stats"}, input);
  EXPECT_EQ(one.exit_status, 1);
  EXPECT_EQ(four.exit_status, 1);
  EXPECT_EQ(Lines(one.out).size(), 9000u);
  // Row 8996 is index 8995, and 8996 % 7 is 1, a text row.
  EXPECT_EQ(Lines(one.out)[8995], R"(["str:text 8996"])");
  EXPECT_EQ(one.out, four.out);
  // The same row errors in the same order; only the timing in the summary
  // line may differ.
  std::vector<std::string> errors_one = Lines(one.err), errors_four = Lines(four.err);
  ASSERT_FALSE(errors_one.empty());
  ASSERT_FALSE(errors_four.empty());
  // 8995 is 7 × 1285, so rows 1 to 8995 hold each kind 1285 times, and rows 8996 to 9000 add kinds
  // 1 to 5. Failures: 1285 throws + 1286 non-JSON lines + 1286 empty lines = 3857.
  EXPECT_THAT(errors_one.back(), StartsWith("fg_run: 9000 rows, 3857 failed, "));
  EXPECT_THAT(errors_four.back(), StartsWith("fg_run: 9000 rows, 3857 failed, "));
  // The summary line holds timing, so it is removed before the row errors are compared.
  errors_one.pop_back();
  errors_four.pop_back();
  EXPECT_EQ(errors_one, errors_four);
  EXPECT_EQ(errors_one.size(), 3857u);
}

}  // namespace
}  // namespace fg_run_test
