// Per-row cost of the dedicated rewrite loops, side by side with
// std::regex_replace on the same rows and with the copy floor (building one
// std::string from the text). Each iteration rewrites one row, cycling
// through a fixed set: short realistic rows (20 to 80 bytes) for the fast
// loop, and generated prose dense with matches for the loop for literals
// (stop-word removal and an icase word, on 132-byte sentences and 4 KiB
// rows; bytes/s is reported, so GB/s reads directly).
//
//   build/bench/loops_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"

namespace {

using fg::regex_replace_internal::LiteralSetRewriter;
using fg::regex_replace_internal::ShapeRewriter;

struct Workload {
  const char* pattern;
  const char* format;
  std::vector<std::string> rows;
  bool icase = false;
};

// Prose with the word statistics that make stop-word removal dense: a third
// of the words are the ten stop words below ("the" the commonest), and many
// of the others are short function words that start like them ("that",
// "is", "it", "on", "as", "was", "one"); sentences start with a capital.
// With colour_every > 0 one word in colour_every is a form of colour or
// color in mixed case. The same rows on every run (a fixed LCG seed).
std::vector<std::string> DenseProse(size_t row_bytes, size_t rows,
                                    int colour_every) {
  static const char* const kStop[] = {"the", "the", "the", "of", "of", "and",
                                      "and", "a", "a", "to", "to", "in",
                                      "in", "an", "or", "for", "with"};
  static const char* const kOther[] = {
      "that", "is", "it", "was", "he", "on", "as", "at", "by", "this",
      "from", "they", "which", "one", "all", "were", "when", "there", "their",
      "time", "other", "after", "into", "over", "also", "water", "often",
      "old", "town", "records", "visitor", "spare", "read", "hour", "library",
      "school", "history", "river", "morning", "window", "garden", "letter",
      "house", "friend", "table", "evening", "market", "question", "answer",
      "between", "against", "without", "through", "another", "because",
      "people", "little", "world", "under", "before", "small", "large",
      "thing", "story", "reader", "moral", "quietly", "walked", "opened",
      "found", "turned", "looked", "asked", "told", "kept", "said", "made"};
  static const char* const kColour[] = {"colour", "color", "Colour", "COLOR",
                                        "colours", "colored", "Color"};
  uint32_t state = 12345;
  const auto next = [&](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::vector<std::string> out;
  for (size_t r = 0; r < rows; ++r) {
    std::string row;
    bool sentence_start = true;
    int words = 0;
    while (row.size() < row_bytes) {
      std::string word;
      if (colour_every > 0 && ++words % colour_every == 0) {
        word = kColour[next(7)];
      } else if (next(3) == 0) {
        word = kStop[next(sizeof(kStop) / sizeof(kStop[0]))];
      } else {
        word = kOther[next(sizeof(kOther) / sizeof(kOther[0]))];
      }
      if (sentence_start) word[0] = static_cast<char>(word[0] & ~0x20);
      sentence_start = false;
      if (!row.empty()) row += ' ';
      row += word;
      const uint32_t punctuation = next(12);
      if (punctuation == 0) {
        row += ',';
      } else if (punctuation == 1) {
        row += '.';
        sentence_start = true;
      }
    }
    row.resize(row_bytes);
    out.push_back(std::move(row));
  }
  return out;
}

const Workload& StopWordsShort() {
  static const Workload w{"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", "",
                          DenseProse(132, 64, 0)};
  return w;
}

const Workload& StopWords4K() {
  static const Workload w{"\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", "",
                          DenseProse(4096, 8, 0)};
  return w;
}

const Workload& ColourShort() {
  static const Workload w{"\\bcolou?r\\b", "color", DenseProse(132, 64, 9),
                          true};
  return w;
}

const Workload& Colour4K() {
  static const Workload w{"\\bcolou?r\\b", "color", DenseProse(4096, 8, 9),
                          true};
  return w;
}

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

void Literals(benchmark::State& state, const Workload& w) {
  const auto loop = LiteralSetRewriter::Create(w.pattern, w.icase, w.format);
  if (loop == nullptr) {
    state.SkipWithError("pattern not accepted by the loop for literals");
    return;
  }
  size_t i = 0;
  size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    loop->RewriteInto(w.rows[i], &out);
    benchmark::DoNotOptimize(out);
    bytes += w.rows[i].size();
    if (++i == w.rows.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void StdRegex(benchmark::State& state, const Workload& w) {
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (w.icase) flags |= std::regex::icase;
  const std::regex re(w.pattern, flags);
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
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out(views[i]);
    benchmark::DoNotOptimize(out);
    bytes += views[i].size();
    if (++i == views.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

#define LOOPS_WORKLOAD(name, workload)                              \
  BENCHMARK_CAPTURE(Fast, name, workload());                             \
  BENCHMARK_CAPTURE(StdRegex, name, workload());                         \
  BENCHMARK_CAPTURE(CopyFloor, name, workload())

LOOPS_WORKLOAD(literal_amp, LiteralAmp);
LOOPS_WORKLOAD(strip_non_digits, StripNonDigits);
LOOPS_WORKLOAD(collapse_white_space, CollapseWhiteSpace);
LOOPS_WORKLOAD(trim, Trim);

// The loop for literals on rows dense with matches. The result goes into
// one reused string, as the operator reuses its output vector's strings.
#define LITERALS_WORKLOAD(name, workload)       \
  BENCHMARK_CAPTURE(Literals, name, workload()); \
  BENCHMARK_CAPTURE(StdRegex, name, workload()); \
  BENCHMARK_CAPTURE(CopyFloor, name, workload())

LITERALS_WORKLOAD(stop_words_132, StopWordsShort);
LITERALS_WORKLOAD(stop_words_4k, StopWords4K);
LITERALS_WORKLOAD(colour_icase_132, ColourShort);
LITERALS_WORKLOAD(colour_icase_4k, Colour4K);

}  // namespace

BENCHMARK_MAIN();
