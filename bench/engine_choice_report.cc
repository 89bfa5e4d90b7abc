// Which engine each benchmarked pattern gets, and what each step of
// configuring it costs: reading the pattern (std::regex's compilation, the
// validator, and the syntax tree), reading the format, and building each
// engine ChooseEngine may build (the fast loop, the literal-set loop, the
// backtracking program, the PCRE2 rewriter). Covers the peer benchmark's
// cases and the Initialize benchmark's table.
//
// Per pattern, one tab-separated line: source, name, engine chosen (loops
// split into fast and literal_set), whether PCRE2 searches with its
// start-of-match optimisations, how the literal every match contains is
// used, then microseconds of CPU time (best of --reps builds) and bytes of
// heap held for each step, and why the pattern is not on PCRE2. A step ChooseEngine
// does not reach for the pattern is "-". Then sums and medians per step.
//
// Times here are a guide for where the time goes; instruction counts
// (valgrind --tool=callgrind on this program, --reps=1) are the evidence.
//
//   nice build/bench/engine_choice_report [--reps=5] [--patterns=FILE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/heap_counter.h"
#include "bench/initialize_patterns.h"
#include "bench/peer_cases.h"
#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"

namespace {

using namespace fg::regex_replace_internal;

struct Entry {
  std::string source;
  std::string name;
  std::string pattern;
  bool icase;
  std::string format;
};

std::vector<Entry> Entries(const std::string& path) {
  std::vector<Entry> entries;
  for (const bench_peers::PeerCase& c : bench_peers::kPeerCases) {
    entries.push_back(
        {"peers", c.name, bench_peers::PatternOf(c), c.icase, c.replacement});
  }
  // The Initialize benchmark configures every pattern with "$1".
  for (const bench_patterns::Pattern& p : bench_patterns::ReadPatterns(path)) {
    entries.push_back({"initialize", p.name, p.text, p.icase, "$1"});
  }
  return entries;
}

int g_reps = 5;

// Best time in µs over g_reps builds, and the heap the last build holds
// while alive; the build's result is kept in *kept.
template <class T>
std::pair<double, long long> Measure(const std::function<T()>& build,
                                     T* kept) {
  double best = 1e300;
  long long heap = 0;
  for (int i = 0; i < g_reps; ++i) {
    *kept = T();
    const long long before = bench_heap::LiveBytes();
    const double start = bench_timing::ThreadCpuMicros();
    T built = build();
    const double us = bench_timing::ThreadCpuMicros() - start;
    heap = bench_heap::LiveBytes() - before;
    best = std::min(best, us);
    *kept = std::move(built);
  }
  return {best, heap};
}

struct Step {
  bool reached = false;
  double us = 0;
  long long heap = 0;
};

// "std_regex" is std::regex's constructor alone, the part of "read" that
// validates; the rest of "read" is the syntax tree and the count check.
const char* const kSteps[] = {"std_regex", "read",        "format",
                              "fast",      "literal_set", "backtrack",
                              "pcre2"};
constexpr int kStepCount = 7;

}  // namespace

int main(int argc, char** argv) {
  std::string path = BENCH_CORPUS_DIR "/initialize_patterns.tsv";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--patterns=", 11) == 0) path = argv[i] + 11;
    if (std::strncmp(argv[i], "--reps=", 7) == 0) {
      g_reps = std::max(1, std::atoi(argv[i] + 7));
    }
  }
  const std::locale locale;
  std::printf("source\tname\tengine\tstart_opt\tliteral_use");
  for (const char* s : kSteps) std::printf("\t%s_us\t%s_heap", s, s);
  std::printf("\twhy_not_pcre2\n");
  std::map<std::string, int> engine_counts;
  std::vector<std::vector<double>> step_us(kStepCount);
  std::vector<std::vector<double>> step_heap(kStepCount);
  for (const Entry& e : Entries(path)) {
    Step steps[kStepCount];
    std::unique_ptr<const ReadPatternResult> read;
    try {
      std::unique_ptr<std::regex> regex;
      const auto r = Measure<std::unique_ptr<std::regex>>(
          [&] {
            auto flags = std::regex::ECMAScript;
            if (e.icase) flags |= std::regex::icase;
            return std::make_unique<std::regex>(e.pattern, flags);
          },
          &regex);
      steps[0] = {true, r.first, r.second};
      const auto m = Measure<std::unique_ptr<const ReadPatternResult>>(
          [&] { return ReadPattern(e.pattern, e.icase, locale); }, &read);
      steps[1] = {true, m.first, m.second};
    } catch (const std::exception& error) {
      std::printf("%s\t%s\trejected\t-\t-", e.source.c_str(), e.name.c_str());
      for (int s = 0; s < kStepCount; ++s) std::printf("\t-\t-");
      std::printf("\t%s\n", error.what());
      engine_counts["rejected"]++;
      continue;
    }
    std::unique_ptr<const ReplacementFormat> format;
    const auto fm = Measure<std::unique_ptr<const ReplacementFormat>>(
        [&] { return std::make_unique<const ReplacementFormat>(e.format); },
        &format);
    steps[2] = {true, fm.first, fm.second};
    const EngineChoice choice = ChooseEngine(*read, *format);
    std::string engine;
    switch (choice.kind()) {
      case EngineChoice::Kind::kLoops: engine = "loops"; break;
      case EngineChoice::Kind::kPcre2: engine = "pcre2"; break;
      case EngineChoice::Kind::kBacktrack: engine = "backtrack"; break;
      case EngineChoice::Kind::kNone: engine = "none"; break;
    }
    if (read->parsed) {
      const ParsedPattern& parsed = *read->parsed;
      const SharedFormat shared =
          std::make_shared<const ReplacementFormat>(*format);
      // Each step works out the pattern's facts as ChooseEngine does once
      // for all of them.
      auto facts = [&] {
        return std::make_unique<PatternFacts>(parsed, read->text, read->icase,
                                              read->regex.getloc());
      };
      std::string why;
      std::unique_ptr<const ShapeRewriter> fast;
      const auto f = Measure<std::unique_ptr<const ShapeRewriter>>(
          [&] { return ShapeRewriter::Create(*facts(), shared, &why); },
          &fast);
      steps[3] = {true, f.first, f.second};
      if (fast != nullptr) {
        engine = "loops:fast";
      } else {
        std::unique_ptr<const LiteralSetRewriter> set;
        const auto l = Measure<std::unique_ptr<const LiteralSetRewriter>>(
            [&] {
              return LiteralSetRewriter::Create(*facts(), shared, &why);
            },
            &set);
        steps[4] = {true, l.first, l.second};
        if (set != nullptr) {
          engine = "loops:literal_set";
        } else {
          // ChooseEngine builds both whenever the loops decline.
          std::unique_ptr<const BacktrackRewriter> backtrack;
          const auto b = Measure<std::unique_ptr<const BacktrackRewriter>>(
              [&] {
                return BacktrackRewriter::Create(*facts(), shared, &why);
              },
              &backtrack);
          steps[5] = {true, b.first, b.second};
          std::unique_ptr<const PcreRewriter> pcre2;
          const auto p = Measure<std::unique_ptr<const PcreRewriter>>(
              [&] {
                return PcreRewriter::Create(*facts(), shared, &why);
              },
              &pcre2);
          steps[6] = {true, p.first, p.second};
        }
      }
    }
    engine_counts[engine]++;
    const char* literal_use =
        choice.literal_use() == EngineChoice::LiteralUse::kNone     ? "none"
        : choice.literal_use() == EngineChoice::LiteralUse::kFilter ? "filter"
        : choice.literal_use() == EngineChoice::LiteralUse::kStarts ? "starts"
                                                                    : "windows";
    std::printf("%s\t%s\t%s\t%s\t%s", e.source.c_str(), e.name.c_str(),
                engine.c_str(), choice.pcre2_start_optimised() ? "y" : "n",
                literal_use);
    for (int s = 0; s < kStepCount; ++s) {
      if (steps[s].reached) {
        std::printf("\t%.1f\t%lld", steps[s].us, steps[s].heap);
        step_us[s].push_back(steps[s].us);
        step_heap[s].push_back(static_cast<double>(steps[s].heap));
      } else {
        std::printf("\t-\t-");
      }
    }
    std::printf("\t%s\n", choice.why_not_pcre2().c_str());
  }
  std::printf("\nengines:");
  for (const auto& [engine, count] : engine_counts) {
    std::printf(" %s=%d", engine.c_str(), count);
  }
  std::printf("\n%-12s %6s %12s %10s %10s %12s %10s %10s\n", "step", "n",
              "µs total", "µs median", "µs max", "heap total", "heap med",
              "heap max");
  for (int s = 0; s < kStepCount; ++s) {
    const std::vector<double>& us = step_us[s];
    const std::vector<double>& heap = step_heap[s];
    if (us.empty()) continue;
    double us_total = 0, heap_total = 0;
    for (double v : us) us_total += v;
    for (double v : heap) heap_total += v;
    using bench_timing::Quantile;
    std::printf("%-12s %6zu %12.0f %10.1f %10.1f %12.0f %10.0f %10.0f\n",
                kSteps[s], us.size(), us_total, Quantile(us, 0.5),
                Quantile(us, 1.0), heap_total, Quantile(heap, 0.5),
                Quantile(heap, 1.0));
  }
  return 0;
}
