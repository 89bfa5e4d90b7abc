// Per-row cost of RegexReplace on eight typical workloads, side by side in
// one run with std::regex_replace called directly (what every row cost
// before PCRE2) and with the copy floor (building one std::string from the
// text, the least any rewrite costs). The operator is used as a host uses
// it: created through the plug-in's exported creator and driven through
// IFeatureOP::ProcessWithStrOutputs with one text per row.
//
// The operator runs twice per workload: configured under the "C" global
// locale, and under "C.UTF-8" (whose byte tables are "C"'s: it must keep the
// same engines and speed). A second set holds stop-word removal over a
// sentence of prose, a third patterns that no engine but the backtracking
// matcher serves (nullable repeats, lookaheads holding groups).
//
// A fourth set spends its time in the replacement format: the match and
// groups copied several times, and the text before and after each match.
//
// After the usual report a table gives ns/row per workload (the median when
// run with --benchmark_repetitions) and the geometric mean of
// std::regex_replace time over operator time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "fg/feature_op.h"
#include "fg/feature_value.h"

extern "C" fg::IFeatureOP* createRegexReplace();

namespace {

struct Workload {
  const char* name;
  const char* pattern;
  bool icase;
  const char* replacement;
  const char* text;
};

const Workload kWorkloads[] = {
    {"strip_non_digits", "[^0-9]+", false, "", "+1 (555) 123-4567 ext. 89"},
    {"collapse_whitespace", "\\s+", false, " ",
     "  lorem   ipsum \t dolor\n\n sit   amet  "},
    {"url_host", "^https?://([^/:?#]+).*$", false, "$1",
     "https://www.example.com/path/to/page?query=1#fragment"},
    {"icase_colour", "\\bcolou?r\\b", true, "color",
     "The Colour of the sky, a COLOR and the colours"},
    {"date", "(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1",
     "shipped 2023-10-05, due 2024-01-31"},
    {"literal_amp", "&amp;", false, "&",
     "Fish &amp; Chips &amp; Mushy Peas &amp; more"},
    {"word_alternation",
     "\\b(?:alpha|bravo|charlie|delta|echo|foxtrot|golf|hotel|india|juliet)\\b",
     false, "*", "the quick alpha fox jumps over delta and the lazy juliet"},
    {"trim", "^\\s+|\\s+$", false, "", "   padded value with spaces   "},
};

// Stop-word removal over a sentence of ordinary prose, where a quarter of
// the words match and most word starts are candidates.
const Workload kProseWorkloads[] = {
    {"stop_words", "\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, "",
     "The history of the town is told in the old records, and a visitor with "
     "time to spare can read them for an hour or two in the library of the "
     "school."},
};

// Patterns only the backtracking matcher serves.
const Workload kResidualWorkloads[] = {
    {"thousands_separators", "\\B(?=(\\d{3})+(?!\\d))", false, ",",
     "paid 1234567 of 98765 on 20240101"},
    {"comma_lists", "(\\s*,\\s*)+", false, ",",
     "red ,green,  blue , , cyan,magenta"},
    {"nullable_words", "(\\s*\\w*)*", false, "<$1>",
     "one two  three, four five"},
    {"lookahead_group", "\\w+(?=(\\s*:))", false, "[$&$1]",
     "name : value, key: other, plain"},
};

// Formats that copy the match, its groups and the text around it, over the
// loops (word lists, a group around the whole match, located groups) and
// the searching engines.
const Workload kFormatWorkloads[] = {
    {"wrap_stop_words", "\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false,
     "<$&>",
     "The history of the town is told in the old records, and a visitor with "
     "time to spare can read them for an hour or two in the library of the "
     "school."},
    {"colour_group", "\\b(colou?r)\\b", false, "[$1|$&]",
     "the colour of the sky, a color and the colours, colour again"},
    {"date_twice", "(\\d{4})-(\\d{2})-(\\d{2})", false, "$3/$2/$1 ($&)",
     "shipped 2023-10-05, due 2024-01-31, paid 2024-02-29"},
    {"price_groups", "(\\d+)\\.(\\d{2})", false, "$1,$2 EUR",
     "bread 2.49, butter 13.05, jam 4.10 and a 120.00 basket"},
    {"key_value_context", "\\s*=\\s*", false, "=[$`|$']=",
     "name = value; size=12; colour =  blue"},
};

std::regex Compile(const Workload& w) {
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (w.icase) flags |= std::regex::icase;
  return std::regex(w.pattern, flags);
}

std::string Json(const Workload& w) {
  std::string config = "{\"feature_name\":\"bench\",\"regex_patten\":\"";
  for (const char* p = w.pattern; *p; ++p) {
    if (*p == '\\' || *p == '"') config += '\\';
    config += *p;
  }
  config += "\",\"icase\":";
  config += w.icase ? "true" : "false";
  config += ",\"replacement\":\"";
  config += w.replacement;
  config += "\"}";
  return config;
}

void BM_StdRegexReplace(benchmark::State& state, const Workload* w) {
  const std::regex regex = Compile(*w);
  const std::string text = w->text;
  const std::string replacement = w->replacement;
  for (auto _ : state) {
    std::string result = std::regex_replace(text, regex, replacement);
    benchmark::DoNotOptimize(result);
  }
}

// Sets the global locale for the life of the object, as a host would around
// creating and configuring an operator.
class GlobalLocale {
 public:
  explicit GlobalLocale(const char* name)
      : previous_(std::locale::global(std::locale(name))) {}
  ~GlobalLocale() { std::locale::global(previous_); }

 private:
  std::locale previous_;
};

void BM_Operator(benchmark::State& state, const Workload* w,
                 const char* locale) {
  std::unique_ptr<fg::IFeatureOP> op;
  {
    const GlobalLocale global(locale);
    op.reset(createRegexReplace());
    op->Initialize(Json(*w));
  }
  const std::vector<fg::FeatureValue> inputs = {
      std::optional<std::string>(w->text)};
  std::vector<std::string> outputs;
  op->ProcessWithStrOutputs(inputs, outputs);
  if (outputs.size() != 1 ||
      outputs[0] != std::regex_replace(std::string(w->text), Compile(*w),
                                       std::string(w->replacement))) {
    state.SkipWithError("operator output differs from std::regex_replace");
    return;
  }
  for (auto _ : state) {
    op->ProcessWithStrOutputs(inputs, outputs);
    benchmark::DoNotOptimize(outputs.data());
  }
}

void BM_CopyFloor(benchmark::State& state, const Workload* w) {
  const std::string_view text = w->text;
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy);
  }
}

// Prints the usual report, then the side-by-side table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the workload.
    for (const Run& run : runs) ns_per_row_.Record(run);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable(kWorkloads);
    PrintTable(kProseWorkloads);
    PrintTable(kResidualWorkloads);
    PrintTable(kFormatWorkloads);
  }

 private:
  template <std::size_t N>
  void PrintTable(const Workload (&workloads)[N]) const {
    std::printf("\n%-22s %11s %11s %11s %11s %8s %8s\n",
                "workload (ns/row)", "std::regex", "operator", "C.UTF-8",
                "copy floor", "speedup", "C.UTF-8");
    double log_sum = 0;
    int count = 0;
    for (const Workload& w : workloads) {
      const double reference = Lookup(w.name, "std_regex");
      const double op = Lookup(w.name, "operator");
      const double op_utf8 = Lookup(w.name, "operator_C.UTF-8");
      const double floor = Lookup(w.name, "copy_floor");
      const double speedup = reference / op;
      if (std::isfinite(speedup) && speedup > 0) {
        log_sum += std::log(speedup);
        ++count;
      }
      std::printf("%-22s %11.0f %11.0f %11.0f %11.0f %7.1fx %7.1fx\n", w.name,
                  reference, op, op_utf8, floor, speedup, reference / op_utf8);
    }
    if (count > 0) {
      std::printf("geometric mean speedup %.1fx over %d workloads\n",
                  std::exp(log_sum / count), count);
    }
  }

  double Lookup(const std::string& workload, const std::string& what) const {
    return ns_per_row_.Ns(workload + "/" + what);
  }

  bench_timing::RunTimes ns_per_row_{bench_timing::Clock::kReal};
};

}  // namespace

template <std::size_t N>
void RegisterWorkloads(const Workload (&workloads)[N]) {
  for (const Workload& w : workloads) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark((name + "/std_regex").c_str(),
                                 BM_StdRegexReplace, &w);
    benchmark::RegisterBenchmark((name + "/operator").c_str(), BM_Operator, &w,
                                 "C");
    benchmark::RegisterBenchmark((name + "/operator_C.UTF-8").c_str(),
                                 BM_Operator, &w, "C.UTF-8");
    benchmark::RegisterBenchmark((name + "/copy_floor").c_str(), BM_CopyFloor,
                                 &w);
  }
}

int main(int argc, char** argv) {
  RegisterWorkloads(kWorkloads);
  RegisterWorkloads(kProseWorkloads);
  RegisterWorkloads(kResidualWorkloads);
  RegisterWorkloads(kFormatWorkloads);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
