// The cost of configuring: RegexReplace::Initialize (through the plug-in's
// creator, as a host configures a feature) beside constructing std::regex,
// compiling with RE2 and compiling with PCRE2 (with and without its JIT),
// over the pattern shapes in bench/corpus/initialize_patterns.tsv. For each
// pattern and engine: time per configuration, and heap held while the
// configured object lives.
//
// Heap is counted by bench/heap_counter.h's allocation fronts: everything
// the program, the plug-in, PCRE2 and RE2 allocate. The JIT's executable
// memory is mapped by PCRE2 directly and is not counted (neither for PCRE2
// nor for the operator's own use of it). RE2 builds its DFAs on first
// match, after what is counted here.
//
// After Google Benchmark's report: per engine, the median, 99th percentile
// and worst of time and of heap, and the ten worst patterns of each.
//
//   nice build/bench/initialize_bench [--patterns=FILE]
//       [--benchmark_filter=...] [--benchmark_min_time=0.05]
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/heap_counter.h"
#include "bench/initialize_patterns.h"
#include "fg/feature_op.h"
#include "nlohmann/json.hpp"

extern "C" fg::IFeatureOP* createRegexReplace();

namespace {

using bench_patterns::Pattern;
using bench_patterns::ReadPatterns;

// One configuration of `p` by an engine, held until the object is
// destroyed; false where the engine rejects the pattern.
using Configured = std::shared_ptr<void>;
using Configure = Configured (*)(const Pattern& p);

Configured ConfigureOperator(const Pattern& p) {
  std::shared_ptr<fg::IFeatureOP> op(createRegexReplace());
  op->Initialize(nlohmann::json{{"feature_name", "bench"},
                                {"regex_patten", p.text},
                                {"icase", p.icase},
                                {"replacement", "$1"}}
                     .dump());
  return op;
}

Configured ConfigureStdRegex(const Pattern& p) {
  auto flags = std::regex::ECMAScript;
  if (p.icase) flags |= std::regex::icase;
  return std::make_shared<std::regex>(p.text, flags);
}

Configured ConfigureRe2(const Pattern& p) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(!p.icase);
  options.set_log_errors(false);
  auto re = std::make_shared<RE2>(p.text, options);
  if (!re->ok()) return nullptr;
  return re;
}

Configured CompilePcre2(const Pattern& p, bool jit) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.text.data()), p.text.size(),
                    PCRE2_DOLLAR_ENDONLY | (p.icase ? PCRE2_CASELESS : 0u),
                    &error, &offset, nullptr);
  if (code == nullptr) return nullptr;
  if (jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    pcre2_code_free(code);
    return nullptr;
  }
  return std::shared_ptr<void>(code, [](void* c) {
    pcre2_code_free(static_cast<pcre2_code*>(c));
  });
}
Configured ConfigurePcre2(const Pattern& p) { return CompilePcre2(p, false); }
Configured ConfigurePcre2Jit(const Pattern& p) { return CompilePcre2(p, true); }

struct Engine {
  const char* name;
  Configure configure;
};
const Engine kEngines[] = {{"operator", ConfigureOperator},
                           {"std_regex", ConfigureStdRegex},
                           {"re2", ConfigureRe2},
                           {"pcre2", ConfigurePcre2},
                           {"pcre2_jit", ConfigurePcre2Jit}};

// Configures once, catching what a rejecting engine throws.
Configured TryConfigure(const Engine& engine, const Pattern& p) {
  try {
    return engine.configure(p);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void BM_Configure(benchmark::State& state, const Engine* engine,
                  const Pattern* p) {
  const long long before = bench_heap::LiveBytes();
  Configured held = TryConfigure(*engine, *p);
  const long long heap = bench_heap::LiveBytes() - before;
  if (held == nullptr) {
    state.SkipWithError("rejected");
    for (auto _ : state) {
    }
    return;
  }
  held.reset();
  for (auto _ : state) {
    Configured configured = engine->configure(*p);
    benchmark::DoNotOptimize(configured.get());
  }
  state.counters["heap_B"] = static_cast<double>(heap);
}

struct Sample {
  double value;
  std::string pattern;
};

// Prints the usual report, then the distributions per engine.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The function name, without the min_time suffix.
      const std::string name = run.run_name.function_name;
      const std::size_t slash = name.find('/');
      const std::string engine = name.substr(0, slash);
      const std::string pattern = name.substr(slash + 1);
      if (run.error_occurred) {
        rejected_[engine].push_back(pattern);
        continue;
      }
      if (run.run_type != Run::RT_Iteration) continue;
      times_[engine].push_back(
          {bench_timing::TimePerIteration(run, bench_timing::Clock::kCpu,
                                          benchmark::kMicrosecond),
           pattern});
      heaps_[engine].push_back({run.counters.at("heap_B").value, pattern});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %5s %9s %9s %9s %9s | %9s %9s %9s %9s %4s\n",
                "engine", "n", "µs med", "µs p99", "µs max", "µs mean",
                "heap med", "heap p99", "heap max", "heap mean", "rej");
    for (const Engine& e : kEngines) {
      auto times = times_[e.name];
      auto heaps = heaps_[e.name];
      if (times.empty()) continue;
      std::printf("%-10s %5zu %9.1f %9.1f %9.1f %9.1f | %9.0f %9.0f %9.0f %9.0f "
                  "%4zu\n",
                  e.name, times.size(), Quantile(times, 0.5),
                  Quantile(times, 0.99), Quantile(times, 1.0), Mean(times),
                  Quantile(heaps, 0.5), Quantile(heaps, 0.99),
                  Quantile(heaps, 1.0), Mean(heaps),
                  rejected_[e.name].size());
    }
    // The operator's ratios to std::regex on the patterns both accept.
    std::map<std::string, double> std_time, std_heap;
    for (const Sample& s : times_["std_regex"]) std_time[s.pattern] = s.value;
    for (const Sample& s : heaps_["std_regex"]) std_heap[s.pattern] = s.value;
    std::vector<Sample> time_ratio, heap_ratio;
    for (const Sample& s : times_["operator"]) {
      if (std_time.count(s.pattern)) {
        time_ratio.push_back({s.value / std_time[s.pattern], s.pattern});
      }
    }
    for (const Sample& s : heaps_["operator"]) {
      if (std_heap.count(s.pattern) && std_heap[s.pattern] > 0) {
        heap_ratio.push_back({s.value / std_heap[s.pattern], s.pattern});
      }
    }
    std::printf(
        "\noperator / std::regex per pattern: time median %.2fx p99 %.2fx "
        "max %.2fx; heap median %.2fx p99 %.2fx max %.2fx\n",
        Quantile(time_ratio, 0.5), Quantile(time_ratio, 0.99),
        Quantile(time_ratio, 1.0), Quantile(heap_ratio, 0.5),
        Quantile(heap_ratio, 0.99), Quantile(heap_ratio, 1.0));
    for (const Engine& e : kEngines) {
      PrintWorst(e.name, "µs", times_[e.name]);
      PrintWorst(e.name, "heap bytes", heaps_[e.name]);
      if (!rejected_[e.name].empty()) {
        std::printf("%s rejects:", e.name);
        for (const std::string& p : rejected_[e.name]) {
          std::printf(" %s", p.c_str());
        }
        std::printf("\n");
      }
    }
  }

 private:
  static double Quantile(const std::vector<Sample>& samples, double q) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(s.value);
    return bench_timing::Quantile(std::move(values), q);
  }
  static double Mean(const std::vector<Sample>& samples) {
    double sum = 0;
    for (const Sample& s : samples) sum += s.value;
    return sum / static_cast<double>(samples.size());
  }
  static void PrintWorst(const char* engine, const char* what,
                         std::vector<Sample> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.value > b.value; });
    std::printf("%s worst by %s:", engine, what);
    for (std::size_t i = 0; i < samples.size() && i < 10; ++i) {
      std::printf(" %s=%.0f", samples[i].pattern.c_str(), samples[i].value);
    }
    std::printf("\n");
  }

  std::map<std::string, std::vector<Sample>> times_, heaps_;
  std::map<std::string, std::vector<std::string>> rejected_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string path = BENCH_CORPUS_DIR "/initialize_patterns.tsv";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--patterns=", 11) == 0) {
      path = argv[i] + 11;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  static const std::vector<Pattern> patterns = ReadPatterns(path);
  if (patterns.empty()) {
    std::fprintf(stderr, "no patterns in %s\n", path.c_str());
    return 1;
  }
  for (const Engine& e : kEngines) {
    for (const Pattern& p : patterns) {
      benchmark::RegisterBenchmark(
          (std::string(e.name) + "/" + p.name).c_str(), BM_Configure, &e, &p)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.02);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
