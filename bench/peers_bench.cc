// RegexReplace beside the engines a user would pick instead: RE2
// (RE2::GlobalReplace) and PCRE2 with its JIT (pcre2_substitute, global),
// and beside std::regex_replace, whose results the operator must equal. The
// cases (bench/peer_cases.h) run on generated texts (bench/corpus/) in two
// modes: "lines", each line of the text one row, and "whole", the whole
// text one row. Every engine does the same work per iteration: every row
// of the text rewritten into a new std::string.
//
// The operator is driven as a host drives it: created through the plug-in's
// creator, configured with Initialize, one ProcessWithStrOutputs call per
// row. Its output is checked against std::regex_replace's before timing;
// RE2's and PCRE2's are only compared (column "same"), since their dialects
// differ from ECMAScript in corners: the peers are a measure of speed.
//
// RE2 reads Latin-1 on byte texts and UTF-8 on the Russian one; PCRE2 reads
// bytes (no UTF mode), as the operator does under the "C" locale.
// std::regex_replace on a whole text is skipped where one run of it takes
// longer than --std_limit_s seconds (default 3), and on every text of the
// cases where it would take hours (PeerCase::std_regex_hangs), whose
// reference is RE2's result. PCRE2-JIT is skipped where it gives up on a
// case's first row.
//
// After Google Benchmark's report, a table per mode gives ns/row, MB/s,
// the ratio operator / min(RE2, PCRE2-JIT) per case and its geometric mean,
// and the operator's time over the copy floor (one new string per row),
// all from CPU time (the machine is shared: wall time counts waiting).
//
//   nice build/bench/peers_bench [--text_bytes=1048576] [--std_limit_s=3]
//       [--skip_check] [--dump_texts=DIR] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/corpus/corpus.h"
#include "bench/peer_cases.h"
#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "nlohmann/json.hpp"

extern "C" fg::IFeatureOP* createRegexReplace();

namespace {

using bench_peers::kPeerCases;
using bench_peers::PeerCase;
using bench_peers::Text;

std::size_t g_text_bytes = std::size_t{1} << 20;
double g_std_limit_s = 3.0;
// Off for profiling runs (valgrind), where std::regex_replace's reference
// run would cost more than the runs profiled: the operator's output is then
// not checked and "same" is not reported.
bool g_check = true;
// Where --dump_texts writes the texts, one file each; empty: nowhere.
std::string g_dump_dir;

enum class Mode { kLines, kWhole };
const char* ModeName(Mode mode) {
  return mode == Mode::kLines ? "lines" : "whole";
}

// One text and its rows in both modes, built on first use.
struct Corpus {
  std::string whole;
  std::vector<std::string> lines;
  const std::vector<std::string>& Rows(Mode mode) const {
    return mode == Mode::kLines ? lines : whole_rows;
  }
  std::vector<std::string> whole_rows;
};

const Corpus& GetCorpus(Text text) {
  static std::map<Text, Corpus> corpora;
  auto it = corpora.find(text);
  if (it != corpora.end()) return it->second;
  Corpus corpus;
  switch (text) {
    case Text::kEnglish:
      corpus.whole = bench_corpus::EnglishProse(g_text_bytes);
      break;
    case Text::kEnglishColour:
      corpus.whole = bench_corpus::EnglishProse(g_text_bytes, 9);
      break;
    case Text::kRussian:
      corpus.whole = bench_corpus::RussianProse(g_text_bytes);
      break;
    case Text::kDna:
      corpus.whole = bench_corpus::Dna(g_text_bytes);
      break;
    case Text::kLogs:
      corpus.whole = bench_corpus::Logs(g_text_bytes);
      break;
    case Text::kSource:
      corpus.whole =
          bench_corpus::SourceCode("/usr/include/absl", g_text_bytes);
      break;
    case Text::kARuns:
      corpus.whole = bench_corpus::RepeatedRows(std::string(40, 'a'),
                                                g_text_bytes);
      break;
    case Text::kLogRows:
      corpus.whole = bench_corpus::LongRows(bench_corpus::Logs(g_text_bytes),
                                            10 * 1024);
      break;
  }
  corpus.lines = bench_corpus::Lines(corpus.whole);
  corpus.whole_rows = {corpus.whole};
  return corpora.emplace(text, std::move(corpus)).first->second;
}

std::regex StdRegex(const PeerCase& c) {
  auto flags = std::regex::ECMAScript;
  if (c.icase) flags |= std::regex::icase;
  return std::regex(bench_peers::PatternOf(c), flags);
}

// RE2 reads Latin-1, UTF-8 on the Russian text.
RE2::Options Re2Options(const PeerCase& c) {
  RE2::Options options;
  options.set_encoding(c.text == Text::kRussian ? RE2::Options::EncodingUTF8
                                                : RE2::Options::EncodingLatin1);
  options.set_case_sensitive(!c.icase);
  options.set_log_errors(false);
  return options;
}

std::string Re2Rewrite(std::string_view format);

// std::regex_replace's result for every row, and how long it took; RE2's
// where std::regex would take hours (seconds is then infinite).
struct Expected {
  std::vector<std::string> rows;
  double seconds = 0;
};

const Expected& GetExpected(const PeerCase& c, Mode mode) {
  static std::map<std::pair<const PeerCase*, Mode>, Expected> cache;
  auto it = cache.find({&c, mode});
  if (it != cache.end()) return it->second;
  Expected expected;
  if (c.std_regex_hangs) {
    const RE2 re(bench_peers::PatternOf(c), Re2Options(c));
    for (const std::string& row : GetCorpus(c.text).Rows(mode)) {
      std::string result = row;
      RE2::GlobalReplace(&result, re, Re2Rewrite(c.replacement));
      expected.rows.push_back(std::move(result));
    }
    expected.seconds = INFINITY;
    return cache.emplace(std::make_pair(&c, mode), std::move(expected))
        .first->second;
  }
  const std::regex regex = StdRegex(c);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& row : GetCorpus(c.text).Rows(mode)) {
    expected.rows.push_back(std::regex_replace(row, regex, c.replacement));
  }
  expected.seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  return cache.emplace(std::make_pair(&c, mode), std::move(expected))
      .first->second;
}

void SetRates(benchmark::State& state, const std::vector<std::string>& rows) {
  std::size_t bytes = 0;
  for (const std::string& row : rows) bytes += row.size();
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * rows.size());
}

// 1 where every row's result equals std::regex_replace's.
template <class Rewrite>
double SameAsStd(const PeerCase& c, Mode mode, Rewrite rewrite) {
  if (!g_check) return NAN;
  const std::vector<std::string>& rows = GetCorpus(c.text).Rows(mode);
  const Expected& expected = GetExpected(c, mode);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rewrite(rows[i]) != expected.rows[i]) return 0;
  }
  return 1;
}

void BM_StdRegex(benchmark::State& state, const PeerCase* c, Mode mode) {
  const Expected& expected = GetExpected(*c, mode);
  if ((mode == Mode::kWhole || c->std_regex_hangs) &&
      expected.seconds > g_std_limit_s) {
    state.SkipWithError(("skipped: one run took " +
                         std::to_string(expected.seconds) + " s")
                            .c_str());
    for (auto _ : state) {
    }
    return;
  }
  const std::regex regex = StdRegex(*c);
  const std::vector<std::string>& rows = GetCorpus(c->text).Rows(mode);
  for (auto _ : state) {
    for (const std::string& row : rows) {
      std::string result = std::regex_replace(row, regex, c->replacement);
      benchmark::DoNotOptimize(result);
    }
  }
  SetRates(state, rows);
}

void BM_Operator(benchmark::State& state, const PeerCase* c, Mode mode) {
  std::unique_ptr<fg::IFeatureOP> op(createRegexReplace());
  op->Initialize(nlohmann::json{{"feature_name", "bench"},
                                {"regex_patten", bench_peers::PatternOf(*c)},
                                {"icase", c->icase},
                                {"replacement", c->replacement}}
                     .dump());
  const std::vector<std::string>& rows = GetCorpus(c->text).Rows(mode);
  std::vector<std::vector<fg::FeatureValue>> inputs;
  inputs.reserve(rows.size());
  for (const std::string& row : rows) {
    inputs.push_back({std::optional<std::string_view>(row)});
  }
  std::vector<std::string> outputs;
  for (std::size_t i = 0; g_check && i < rows.size(); ++i) {
    const Expected& expected = GetExpected(*c, mode);
    op->ProcessWithStrOutputs(inputs[i], outputs);
    // An empty result yields no output unless a default value is set.
    const std::string got = outputs.empty() ? "" : outputs[0];
    if (got != expected.rows[i]) {
      state.SkipWithError("operator output differs from std::regex_replace");
      for (auto _ : state) {
      }
      return;
    }
  }
  for (auto _ : state) {
    for (const std::vector<fg::FeatureValue>& input : inputs) {
      op->ProcessWithStrOutputs(input, outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  SetRates(state, rows);
}

// ECMAScript's format in RE2's rewrite syntax ($n and $& as \n and \0, $$
// as $, a backslash doubled) and in PCRE2's ($& as $0).
std::string Re2Rewrite(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '$' && i + 1 < format.size()) {
      const char next = format[i + 1];
      if (next == '$') {
        out += '$';
        ++i;
      } else if (next == '&') {
        out += "\\0";
        ++i;
      } else if (next >= '0' && next <= '9') {
        out += '\\';
        out += next;
        ++i;
      } else {
        out += ch;
      }
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Pcre2Replacement(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '$' && i + 1 < format.size() && format[i + 1] == '&') {
      out += "$0";
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void BM_Re2(benchmark::State& state, const PeerCase* c, Mode mode) {
  const RE2 re(bench_peers::PatternOf(*c), Re2Options(*c));
  if (!re.ok()) {
    state.SkipWithError(("RE2 rejects the pattern: " + re.error()).c_str());
    for (auto _ : state) {
    }
    return;
  }
  const std::string rewrite = Re2Rewrite(c->replacement);
  const std::vector<std::string>& rows = GetCorpus(c->text).Rows(mode);
  state.counters["same"] = SameAsStd(*c, mode, [&](const std::string& row) {
    std::string result = row;
    RE2::GlobalReplace(&result, re, rewrite);
    return result;
  });
  for (auto _ : state) {
    for (const std::string& row : rows) {
      std::string result = row;
      RE2::GlobalReplace(&result, re, rewrite);
      benchmark::DoNotOptimize(result);
    }
  }
  SetRates(state, rows);
}

struct Pcre2Jit {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  std::string replacement;
  std::vector<PCRE2_UCHAR> buffer;
  ~Pcre2Jit() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
  std::string Substitute(const std::string& row) {
    if (buffer.size() < row.size() * 2 + 64) buffer.resize(row.size() * 2 + 64);
    for (;;) {
      PCRE2_SIZE length = buffer.size();
      const int rc = pcre2_substitute(
          code, reinterpret_cast<PCRE2_SPTR>(row.data()), row.size(), 0,
          PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, data,
          nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
          replacement.size(), buffer.data(), &length);
      if (rc == PCRE2_ERROR_NOMEMORY) {
        buffer.resize(length);
        continue;
      }
      if (rc < 0) return "<pcre2 error " + std::to_string(rc) + ">";
      return std::string(reinterpret_cast<const char*>(buffer.data()), length);
    }
  }
};

void BM_Pcre2Jit(benchmark::State& state, const PeerCase* c, Mode mode) {
  Pcre2Jit pcre;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // $ only at the very end, as in ECMAScript.
  const std::uint32_t options =
      PCRE2_DOLLAR_ENDONLY | (c->icase ? PCRE2_CASELESS : 0u);
  const std::string pattern = bench_peers::PatternOf(*c);
  pcre.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                            pattern.size(), options, &error, &offset, nullptr);
  if (pcre.code == nullptr ||
      pcre2_jit_compile(pcre.code, PCRE2_JIT_COMPLETE) != 0) {
    state.SkipWithError("PCRE2 rejects the pattern or cannot JIT it");
    for (auto _ : state) {
    }
    return;
  }
  pcre.data = pcre2_match_data_create_from_pattern(pcre.code, nullptr);
  pcre.replacement = Pcre2Replacement(c->replacement);
  const std::vector<std::string>& rows = GetCorpus(c->text).Rows(mode);
  if (!rows.empty() && pcre.Substitute(rows[0]).rfind("<pcre2 error", 0) == 0) {
    // Past its match limit, after milliseconds per row: no answer to time.
    state.SkipWithError("PCRE2 gives up on the first row");
    for (auto _ : state) {
    }
    return;
  }
  state.counters["same"] = SameAsStd(
      *c, mode, [&](const std::string& row) { return pcre.Substitute(row); });
  for (auto _ : state) {
    for (const std::string& row : rows) {
      std::string result = pcre.Substitute(row);
      benchmark::DoNotOptimize(result);
    }
  }
  SetRates(state, rows);
}

// The least any rewrite of the rows costs: one new string per row.
void BM_CopyFloor(benchmark::State& state, const PeerCase* c, Mode mode) {
  const std::vector<std::string>& rows = GetCorpus(c->text).Rows(mode);
  for (auto _ : state) {
    for (const std::string& row : rows) {
      std::string copy(row);
      benchmark::DoNotOptimize(copy);
    }
  }
  SetRates(state, rows);
}

const char* const kEngines[] = {"std_regex", "operator", "re2", "pcre2_jit",
                                "copy_floor"};
constexpr int kEngineCount = 5;

// Prints the usual report, then the side-by-side tables.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!ns_per_iteration_.Record(run)) continue;
      const auto same = run.counters.find("same");
      if (same != run.counters.end()) {
        same_[run.run_name.str()] = same->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable(Mode::kLines);
    PrintTable(Mode::kWhole);
  }

 private:
  void PrintTable(Mode mode) const {
    std::printf(
        "\nmode %s: ns/row (MB/s of the operator); 'same' = output equal to "
        "std::regex_replace's (RE2, PCRE2)\n",
        ModeName(mode));
    std::printf("%-24s %-14s %7s %11s %11s %11s %11s %9s %8s %8s %8s %5s\n",
                "case", "text", "rows", "std::regex", "operator", "re2",
                "pcre2_jit", "op MB/s", "std/op", "op/peer", "op/copy",
                "same");
    double log_sum = 0;
    int count = 0, at_least_as_fast = 0, over_1_5 = 0;
    for (const PeerCase& c : kPeerCases) {
      const std::string prefix =
          std::string(c.name) + "/" + ModeName(mode) + "/";
      if (std::isnan(Lookup(prefix + "operator"))) continue;
      const double rows =
          static_cast<double>(GetCorpus(c.text).Rows(mode).size());
      double bytes = 0;
      for (const std::string& row : GetCorpus(c.text).Rows(mode)) {
        bytes += row.size();
      }
      double per_row[kEngineCount];
      for (int e = 0; e < kEngineCount; ++e) {
        per_row[e] = Lookup(prefix + kEngines[e]) / rows;
      }
      const double op = per_row[1];
      const double peer = std::fmin(per_row[2], per_row[3]);
      const double ratio = op / peer;
      if (std::isfinite(ratio) && ratio > 0) {
        log_sum += std::log(ratio);
        ++count;
        if (ratio <= 1.0) ++at_least_as_fast;
        if (ratio > 1.5) ++over_1_5;
      }
      const double mb_per_s = bytes / (op * rows) * 1e3;
      std::printf(
          "%-24s %-14s %7.0f %11.0f %11.0f %11.0f %11.0f %9.0f %7.1fx %7.2fx "
          "%7.1fx %2s %2s\n",
          c.name, bench_peers::TextName(c.text), rows, per_row[0], op,
          per_row[2], per_row[3], mb_per_s, per_row[0] / op, ratio,
          op / per_row[4], Same(prefix + "re2"), Same(prefix + "pcre2_jit"));
    }
    if (count > 0) {
      std::printf(
          "mode %s: geomean operator / min(RE2, PCRE2-JIT) = %.2f over %d "
          "cases; operator at least as fast on %d, more than 1.5x behind on "
          "%d\n",
          ModeName(mode), std::exp(log_sum / count), count, at_least_as_fast,
          over_1_5);
    }
  }

  double Lookup(const std::string& name) const {
    return ns_per_iteration_.Ns(name);
  }
  const char* Same(const std::string& name) const {
    const auto it = same_.find(name);
    if (it == same_.end() || std::isnan(it->second)) return "-";
    return it->second != 0 ? "y" : "n";
  }

  bench_timing::RunTimes ns_per_iteration_{bench_timing::Clock::kCpu};
  std::map<std::string, double> same_;
};

// Takes --text_bytes, --std_limit_s, --skip_check and --dump_texts out of
// argv before Google Benchmark reads it.
void ReadOwnFlags(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--text_bytes=", 13) == 0) {
      g_text_bytes = std::strtoull(argv[i] + 13, nullptr, 10);
    } else if (std::strncmp(argv[i], "--dump_texts=", 13) == 0) {
      g_dump_dir = argv[i] + 13;
    } else if (std::strcmp(argv[i], "--skip_check") == 0) {
      g_check = false;
    } else if (std::strncmp(argv[i], "--std_limit_s=", 14) == 0) {
      g_std_limit_s = std::strtod(argv[i] + 14, nullptr);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  ReadOwnFlags(&argc, argv);
  using Fn = void (*)(benchmark::State&, const PeerCase*, Mode);
  const Fn kFunctions[] = {BM_StdRegex, BM_Operator, BM_Re2, BM_Pcre2Jit,
                           BM_CopyFloor};
  for (Mode mode : {Mode::kLines, Mode::kWhole}) {
    for (const PeerCase& c : kPeerCases) {
      for (int e = 0; e < kEngineCount; ++e) {
        const std::string name =
            std::string(c.name) + "/" + ModeName(mode) + "/" + kEngines[e];
        benchmark::RegisterBenchmark(name.c_str(), kFunctions[e], &c, mode)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every text is built before any benchmark runs, so that a profile of
  // one benchmark function holds none of the generators' work.
  for (Text text : {Text::kEnglish, Text::kEnglishColour, Text::kRussian,
                    Text::kDna, Text::kLogs, Text::kSource, Text::kARuns,
                    Text::kLogRows}) {
    const Corpus& corpus = GetCorpus(text);
    if (!g_dump_dir.empty()) {
      std::ofstream(g_dump_dir + "/" + bench_peers::TextName(text) + ".txt",
                    std::ios::binary)
          << corpus.whole;
    }
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
