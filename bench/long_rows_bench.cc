// Per-row cost of RegexReplace on long rows (about 4 KiB of prose) where
// matches are rare or absent (or, for stop words, frequent), beside
// std::regex_replace called directly and the copy floor (building one
// std::string from the row), with bytes per second for each. On such rows
// most of the work is finding where a match may start: the literal every
// match contains, the literal-set loop's block search, PCRE2's
// start-of-match optimisations (used for patterns they are safe for) and
// the engines' own skipping of impossible start bytes. The operator is
// driven as a host drives it, through the plug-in's creator.
//
// Rows of a short text repeated (4 KiB to 16 MiB) for the shapes whose
// search would redo the same walk from every start position.
//
// Two more rows are 16 MiB, rewritten by patterns only the backtracking
// matcher serves, with the operator on a thread of 256 KiB of stack as a
// host's worker may have (std::regex_replace itself runs on the main
// thread, whose stack it needs).
//
//   build/bench/long_rows_bench [--benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "nlohmann/json.hpp"
#include "tests/support/thread_with_stack.h"

extern "C" fg::IFeatureOP* createRegexReplace();

namespace {

struct Workload {
  const char* name;
  const char* pattern;
  bool icase;
  const char* replacement;
  const char* needle;  // appears once, near the end of the row ("": none)
};

const Workload kWorkloads[] = {
    {"date", "(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1", "2024-01-31"},
    {"icase_colour", "\\bcolou?r\\b", true, "color", "Colour"},
    {"order_number", "ORD-(\\d+)", false, "#$1", "ORD-123456"},
    {"word_alternation",
     "\\b(?:alpha|bravo|charlie|delta|echo|foxtrot|golf|hotel|india|juliet)\\b",
     false, "*", "juliet"},
    // Prose where the pattern matches nowhere.
    {"date_no_match", "(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1", ""},
    {"url_host_no_match", "^https?://([^/:?#]+).*$", false, "$1", ""},
    // Stop-word removal, which matches a quarter of the row's words.
    {"stop_words", "\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, "",
     "the"},
};

// Prose without digits, the letter sequences the patterns look for, or
// any of the word alternation's words (stop words it has plenty of); the
// needle goes in near the end.
std::string LongRow(const Workload& w) {
  static const char kSentence[] =
      "The quick brown fox jumps over the lazy dog while a small band plays "
      "a tune in the park, and the people nearby stop to listen for a while. ";
  std::string row;
  while (row.size() < 4000) row += kSentence;
  row += w.needle;
  row += " and that is all.";
  return row;
}

std::string Config(const Workload& w) {
  return nlohmann::json{{"feature_name", "bench"},
                        {"regex_patten", w.pattern},
                        {"icase", w.icase},
                        {"replacement", w.replacement}}
      .dump();
}

std::regex Compile(const Workload& w) {
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (w.icase) flags |= std::regex::icase;
  return std::regex(w.pattern, flags);
}

void BM_StdRegexReplace(benchmark::State& state, const Workload* w) {
  const std::regex regex = Compile(*w);
  const std::string row = LongRow(*w);
  for (auto _ : state) {
    std::string result = std::regex_replace(row, regex, w->replacement);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * row.size());
}

// The least any rewrite of the row costs: building one string from it.
void BM_CopyFloor(benchmark::State& state, const Workload* w) {
  const std::string row = LongRow(*w);
  for (auto _ : state) {
    std::string copy(row);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * row.size());
}

void BM_Operator(benchmark::State& state, const Workload* w) {
  std::unique_ptr<fg::IFeatureOP> op(createRegexReplace());
  op->Initialize(Config(*w));
  const std::vector<fg::FeatureValue> inputs = {
      std::optional<std::string>(LongRow(*w))};
  std::vector<std::string> outputs;
  op->ProcessWithStrOutputs(inputs, outputs);
  if (outputs.size() != 1 ||
      outputs[0] != std::regex_replace(LongRow(*w), Compile(*w), w->replacement)) {
    state.SkipWithError("operator output differs from std::regex_replace");
    return;
  }
  for (auto _ : state) {
    op->ProcessWithStrOutputs(inputs, outputs);
    benchmark::DoNotOptimize(outputs.data());
  }
  state.SetBytesProcessed(state.iterations() * LongRow(*w).size());
}

// A 16 MiB row of numbers of one to twelve digits, and one of "a, ".
struct HugeRow {
  const char* name;
  const char* pattern;
  const char* replacement;
  std::string (*make)();
};

std::string Numbers() {
  std::string row;
  unsigned long long n = 1;
  while (row.size() < (std::size_t{16} << 20)) {
    n = n * 6364136223846793005ULL + 1442695040888963407ULL;
    row += std::to_string((n >> 24) % 1000000000000ULL >> (n % 37));
    row += ' ';
  }
  return row;
}

std::string Commas() {
  std::string row;
  while (row.size() < (std::size_t{16} << 20)) row += "a, ";
  return row;
}

const HugeRow kHugeRows[] = {
    {"thousands_separators_16MiB", "\\B(?=(\\d{3})+(?!\\d))", ",", Numbers},
    {"optional_commas_16MiB", "(\\s*,?)*x", "", Commas},
};

void BM_HugeStdRegexReplace(benchmark::State& state, const HugeRow* h) {
  const std::regex regex(h->pattern);
  const std::string row = h->make();
  for (auto _ : state) {
    std::string result = std::regex_replace(row, regex, h->replacement);
    benchmark::DoNotOptimize(result);
  }
}

void BM_HugeOperatorOnSmallStack(benchmark::State& state, const HugeRow* h) {
  std::unique_ptr<fg::IFeatureOP> op(createRegexReplace());
  op->Initialize(nlohmann::json{{"feature_name", "bench"},
                                {"regex_patten", h->pattern},
                                {"replacement", h->replacement}}
                     .dump());
  const std::vector<fg::FeatureValue> inputs = {
      std::optional<std::string>(h->make())};
  std::vector<std::string> outputs;
  const std::string expected =
      std::regex_replace(h->make(), std::regex(h->pattern), h->replacement);
  for (auto _ : state) {
    fg::testing_support::RunOnThreadWithStack(
        256 * 1024, [&] { op->ProcessWithStrOutputs(inputs, outputs); });
  }
  if (outputs.size() != 1 || outputs[0] != expected) {
    state.SkipWithError("operator output differs from std::regex_replace");
  }
}

// Rows of one short text repeated, where a search that starts at every
// position redoes about the same walk from each: file-name, address and
// blank-line checks as configurations copy them, and lookaheads after
// repeats. Each row holds no match (but the letters' one at its end), the
// worst case for such a search; two more hold a match every few bytes, or
// one match over the whole row. The rows of patterns without
// backreferences and lookaheads from 1 KiB on are RE2's after the first
// search PCRE2 finds costly. Times are wall-clock (the row runs on a
// thread of its own), and so are the bytes per second. std::regex_replace takes seconds at
// 16 KiB on most (and needs more stack than a thread has beyond), so it
// runs beside the operator on 4 KiB rows only.
struct RepeatedRow {
  const char* name;
  const char* pattern;
  const char* piece;
  const char* tail;
};

const RepeatedRow kRepeatedRows[] = {
    {"page_extension", R"(.*\.(html|jsp|tpl|vm|htm|asp|aspx|php)$)",
     "app/views/home.html ", ""},
    {"test_file", R"(.+-test\.(js|jsx)$)", "src/util-test.js ", ""},
    {"script_file", R"((.*).(js|coffee)$)", "lib/main.js ", ""},
    {"image_file", R"((.+?).(jpg|jpeg|png|gif|webp)$)", "img/photo.jpg ", ""},
    {"call_arguments", R"(^(.+?)\((.+)\)$)", "call(a, b) x ", ""},
    {"angle_address", R"(^<.*@.*>$)", "<user@example.com> ", ""},
    {"file_url", R"(file:\/\/.*(\.html$|\.htm$))", "file:///home/a.html ",
     ""},
    {"blank_lines_at_ends", R"(^(\s*[\r\n])+|([\r\n]\s*)+$)",
     "line of text\n\n  \nmore", ""},
    // A version check whose every start takes the rest of the row into its
    // first repeat and gives it back byte by byte: no first byte and no
    // byte every match holds for PCRE2 to skip starts by.
    {"version_after_paren",
     R"((?:[^)]*\)(.*)\()? *(?:STL )?([\d.+\-a-z]*\d) *(?:esaeler *)?(.+))",
     "The town is told in the old records. ", ""},
    // Matches the empty text wherever its branch fails, which reads the
    // rest of the line from each position of a run of spaces.
    {"optional_comment", R"((?:\s+#.*)?)", "    ", ""},
    // Matches every few bytes, with groups: the walk's cost per match.
    {"mail_pairs", R"((\w+)@(\w+)\.com)", "me@example.com, ", ""},
    // A backtracking point per iteration, millions of them in one match.
    {"pairs_then_c", R"((?:ab)*c)", "ab", "c"},
    {"letters_then_digit", R"([a-z]+(?=\d))", "abcdefghij", "7"},
    {"pairs_before_c_or_d", R"((?:a|b)*(?=c|d))", "ab", ""},
    {"nested_stars_before_y", R"((x*)*(?=y))", "x", ""},
    {"object_keys", R"((\w+)\:((?:.|\n)+?)(?=(,\n)|(\n\s*};)))",
     "key: value\n", ""},
    // A lookahead that reads to the end of a long number at each of its
    // positions, matching at every third: the body's walk from where it
    // matched before is not taken again.
    {"thousands_separator", R"(\B(?=(\d{3})+(?!\d)))", "1234567890", ""},
    // A count above RE2's 1000, each start reading a thousand bytes before
    // it fails on PCRE2.
    {"count_over_a_thousand", R"([ab]{1001}c)", "ab", "c"},
    // With a backreference the walk stays exponential: an answer or
    // error_complexity, within the row's budget.
    {"closing_tag_backreference", R"(<(.*)(.*)>.*<\/\1>|<(.*) \/>)",
     "<div>text</span> ", ""},
};

std::string RepeatedText(const RepeatedRow& r, std::size_t size) {
  std::string row;
  const std::string piece = r.piece;
  while (row.size() + piece.size() <= size) row += piece;
  return row + r.tail;
}

void BM_RepeatedStdRegexReplace(benchmark::State& state,
                                const RepeatedRow* r) {
  const std::regex regex(r->pattern);
  const std::string row = RepeatedText(*r, state.range(0));
  for (auto _ : state) {
    std::string result = std::regex_replace(row, regex, "X");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * row.size());
}

// The operator on a thread of 8 MiB of stack; a row that ends in a limit
// error is reported as such, with the time it took.
void BM_RepeatedOperator(benchmark::State& state, const RepeatedRow* r) {
  std::unique_ptr<fg::IFeatureOP> op(createRegexReplace());
  op->Initialize(nlohmann::json{{"feature_name", "bench"},
                                {"regex_patten", r->pattern},
                                {"replacement", "X"}}
                     .dump());
  const std::string row = RepeatedText(*r, state.range(0));
  const std::vector<fg::FeatureValue> inputs = {
      std::optional<std::string>(row)};
  std::vector<std::string> outputs;
  std::string error;
  // A first row of 4 KiB, untimed: what an engine builds on its first
  // long row (RE2's program, its automata's first states) is not the
  // row's cost.
  std::vector<std::string> warm_up_outputs;
  try {
    op->ProcessWithStrOutputs(
        {std::optional<std::string>(row.substr(0, 4096))}, warm_up_outputs);
  } catch (const std::exception&) {
  }
  for (auto _ : state) {
    fg::testing_support::RunOnThreadWithStack(8 << 20, [&] {
      try {
        op->ProcessWithStrOutputs(inputs, outputs);
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
  }
  if (!error.empty()) state.SetLabel("limit error: " + error);
  state.SetBytesProcessed(state.iterations() * row.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const RepeatedRow& r : kRepeatedRows) {
    const std::string name = std::string("repeated_") + r.name;
    benchmark::RegisterBenchmark((name + "/std_regex").c_str(),
                                 BM_RepeatedStdRegexReplace, &r)
        ->Arg(4 << 10)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark((name + "/operator").c_str(),
                                 BM_RepeatedOperator, &r)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20)
        ->Arg(16 << 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  for (const HugeRow& h : kHugeRows) {
    const std::string name = h.name;
    benchmark::RegisterBenchmark((name + "/std_regex").c_str(),
                                 BM_HugeStdRegexReplace, &h)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark((name + "/operator_256KiB_stack").c_str(),
                                 BM_HugeOperatorOnSmallStack, &h)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  for (const Workload& w : kWorkloads) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark((name + "/std_regex").c_str(),
                                 BM_StdRegexReplace, &w)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/operator").c_str(), BM_Operator, &w)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/copy_floor").c_str(), BM_CopyFloor,
                                 &w)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
