// The backtracking matcher beside std::regex_search on the same searches:
// every match of a pattern in a text, found the way std::regex_iterator
// walks them (after a match, the next search starts at its end with
// match_prev_avail; after an empty one, one byte further on).
// Run: build/tests/engines/backtrack/backtrack_bench
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/engines/backtrack/backtrack_test_support.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// Cycles through the eight tokens by (i * 7 + i / 3) % 8, so the sequence is not a plain repeat: i
// = 0 to 4 pick entries 0, 7, 6, 6 and 5. The loop stops once the size reaches `size`, so the text
// can run past it by one token and its space.
std::string Words(std::size_t size) {
  static const char* const kWords[] = {"alpha", "beta,",   "gamma",   "1234567",
                                       "walking", "x@y.com", "  ", "delta"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += kWords[(i * 7 + i / 3) % 8];
    text += ' ';
  }
  return text;
}

struct Workload {
  const char* pattern;
  std::string text;
};

// Built on the first call and shared by both benchmarks. Its seven entries are the indices 0 to 6
// that DenseRange passes as range(0).
const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> workloads = {
      {"\\w+@\\w+\\.com", Words(1 << 18)},
      {"[a-z]+ing\\b", Words(1 << 18)},
      {"\\B(?=(\\d{3})+(?!\\d))", Words(1 << 18)},
      {"(\\s*,?)*x", Words(1 << 16)},
      {"(?:gamma|delta) (\\w+)", Words(1 << 18)},
      {"(a|b)*c", std::string(1 << 10, 'a')},
      {"([a-z]+) \\1", Words(1 << 16)},
  };
  return workloads;
}

// `search` gets the start offset and whether the byte before it may be examined, and reports the
// match's offsets. The loop allows begin to equal the size, so an empty match at the very end is
// still counted.
template <typename Search>
std::size_t AllMatches(const std::string& text, Search search) {
  std::size_t begin = 0;
  std::size_t count = 0;
  bool prev = false;
  std::size_t match_begin = 0;
  std::size_t match_end = 0;
  while (begin <= text.size() &&
         search(begin, prev, &match_begin, &match_end)) {
    ++count;
    // A match [3, 8) resumes at 8. An empty match [3, 3) resumes at 4; otherwise the same empty
    // match would repeat forever.
    begin = match_end > match_begin ? match_end : match_end + 1;
    prev = true;
  }
  return count;
}

void BM_Backtrack(benchmark::State& state) {
  const Workload& w = Workloads()[state.range(0)];
  // Compiled outside the timed loop, so only the searching is measured. The scratch and groups
  // buffers are reused by every search.
  const BacktrackProgram program = testing_support::ProgramFor(w.pattern, false);
  BacktrackScratch scratch;
  std::vector<std::size_t> groups;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AllMatches(
        w.text, [&](std::size_t b, bool prev, std::size_t* mb, std::size_t* me) {
          BacktrackFlags flags;
          flags.prev_avail = prev;
          if (!BacktrackSearch(program, w.text, b, flags, &groups, &scratch)) {
            return false;
          }
          *mb = groups[0];
          *me = groups[1];
          return true;
        }));
  }
  state.SetLabel(w.pattern);
  state.SetBytesProcessed(state.iterations() * w.text.size());
}

void BM_StdRegex(benchmark::State& state) {
  const Workload& w = Workloads()[state.range(0)];
  const std::regex regex(w.pattern);
  const char* const data = w.text.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(AllMatches(
        w.text, [&](std::size_t b, bool prev, std::size_t* mb, std::size_t* me) {
          std::cmatch m;
          if (!std::regex_search(data + b, data + w.text.size(), m, regex,
                                 prev ? std::regex_constants::match_prev_avail
                                      : std::regex_constants::match_default)) {
            return false;
          }
          *mb = m[0].first - data;
          *me = m[0].second - data;
          return true;
        }));
  }
  state.SetLabel(w.pattern);
  state.SetBytesProcessed(state.iterations() * w.text.size());
}

BENCHMARK(BM_Backtrack)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg

BENCHMARK_MAIN();
