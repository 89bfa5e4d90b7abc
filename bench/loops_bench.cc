// Per-row cost of the dedicated rewrite loops, side by side with
// std::regex_replace on the same rows and with the copy floor (building one
// std::string from the text). Each iteration rewrites one short row (20 to
// 80 bytes), cycling through a fixed set of realistic rows.
//
//   build/bench/loops_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"

namespace {

using fg::regex_replace_internal::ShapeRewriter;

struct Workload {
  const char* pattern;
  const char* format;
  std::vector<std::string> rows;
};

const Workload& LiteralAmp() {
  static const Workload w{
      "&amp;",
      "&",
      {"Tom &amp; Jerry: the movie (1992)", "Fish &amp; Chips &amp; Mushy Peas, large portion",
       "AT&amp;T Wireless Store #1234 (downtown)",
       "no entities here at all, just a product title",
       "Q&amp;A: shipping &amp; returns &amp; warranty questions",
       "Salt &amp; Pepper Grinder Set, stainless",
       "B&amp;Q garden centre, north entrance", "rock &amp; roll hall of fame tickets"}};
  return w;
}

const Workload& StripNonDigits() {
  static const Workload w{
      "[^0-9]+",
      "",
      {"phone: +1 (555) 010-9999", "Order #A-12345-XZ shipped 2024-06-17",
       "tel: 030 / 1234 56-78 ext. 9", "IBAN DE44 5001 0517 5407 3249 31",
       "SKU: 00-4471-B (pack of 12)", "call me at 555.010.4477 after 6pm",
       "zip 94103-1234, suite 400", "ref: INV/2023/000981/A"}};
  return w;
}

const Workload& CollapseWhiteSpace() {
  static const Workload w{
      "\\s+",
      " ",
      {"  multiple   spaces\tand\ttabs  here ", "New York   City,  NY   10001",
       "line one\r\nline two\r\n\r\nline three",
       "single spaces only in this product title",
       "\t\tindented\tcolumns\t\tof\tdata\t",
       "Apple  iPhone 15   Pro Max  256GB   Black",
       "   leading and trailing   ", "a b  c   d    e     f      g"}};
  return w;
}

const Workload& Trim() {
  static const Workload w{
      "^\\s+|\\s+$",
      "",
      {"  padded value with spaces  ", "\tleading tab only in this one",
       "no padding at all in this row", "trailing spaces after text    ",
       "\r\n  Customer Name, Inc.  \r\n", " x  marks the spot, twice ",
       "   three on the left, none on the right",
       "mixed\t inside but clean edges"}};
  return w;
}

void Fast(benchmark::State& state, const Workload& w) {
  const auto shape = ShapeRewriter::Create(w.pattern, false, w.format);
  if (shape == nullptr) {
    state.SkipWithError("pattern not accepted by the loops");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    std::string out = shape->Rewrite(w.rows[i]);
    benchmark::DoNotOptimize(out);
    if (++i == w.rows.size()) i = 0;
  }
}

void StdRegex(benchmark::State& state, const Workload& w) {
  const std::regex re(w.pattern,
                      std::regex::ECMAScript | std::regex::optimize);
  const std::string format = w.format;
  size_t i = 0;
  for (auto _ : state) {
    std::string out = std::regex_replace(w.rows[i], re, format);
    benchmark::DoNotOptimize(out);
    if (++i == w.rows.size()) i = 0;
  }
}

void CopyFloor(benchmark::State& state, const Workload& w) {
  std::vector<std::string_view> views(w.rows.begin(), w.rows.end());
  size_t i = 0;
  for (auto _ : state) {
    std::string out(views[i]);
    benchmark::DoNotOptimize(out);
    if (++i == views.size()) i = 0;
  }
}

#define LOOPS_WORKLOAD(name, workload)                              \
  BENCHMARK_CAPTURE(Fast, name, workload());                             \
  BENCHMARK_CAPTURE(StdRegex, name, workload());                         \
  BENCHMARK_CAPTURE(CopyFloor, name, workload())

LOOPS_WORKLOAD(literal_amp, LiteralAmp);
LOOPS_WORKLOAD(strip_non_digits, StripNonDigits);
LOOPS_WORKLOAD(collapse_white_space, CollapseWhiteSpace);
LOOPS_WORKLOAD(trim, Trim);

}  // namespace

BENCHMARK_MAIN();
