// Compares FastRewriter with std::regex_replace on generated cases and exits
// non-zero on the first few differences, printing each as a reproducer.
//
//   fast_paths_differential [--seed N] [--patterns N] [--formats N] [--texts N]
//
// The defaults (fixed seed) make the CI run; raise --patterns for millions of
// comparisons. Patterns std::regex rejects are skipped; patterns the fast
// path refuses are counted, not compared.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>

#include "case_generator.h"
#include "printable.h"
#include "fg/custom_ops/regex_replace/engines/loops/fast_rewriter.h"

namespace {

using fg::regex_replace_internal::FastRewriter;
using fast_paths_test::CaseGenerator;
using fast_paths_test::GeneratedPattern;
using fast_paths_test::Printable;

struct Options {
  uint64_t seed = 20240617;
  long patterns = 30000;
  int formats = 2;  // per pattern
  int texts = 12;   // per pattern and format
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--seed") == 0) {
      options->seed = static_cast<uint64_t>(value);
    } else if (std::strcmp(argv[i], "--patterns") == 0) {
      options->patterns = value;
    } else if (std::strcmp(argv[i], "--formats") == 0) {
      options->formats = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--texts") == 0) {
      options->texts = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

const char* LoopName(FastRewriter::Loop loop) {
  switch (loop) {
    case FastRewriter::Loop::kLiteral:
      return "literal";
    case FastRewriter::Loop::kSequence:
      return "sequence";
    case FastRewriter::Loop::kRunsToConstant:
      return "runs-to-constant";
    case FastRewriter::Loop::kRepeat:
      return "repeat";
    case FastRewriter::Loop::kEdges:
      return "edges";
    case FastRewriter::Loop::kAnchored:
      return "anchored";
  }
  return "?";
}

struct Tally {
  long rejected_by_std_regex = 0;
  long refused = 0;
  long compared = 0;
  long differences = 0;
  std::map<std::string, long> compared_by_loop;
};

void Report(const GeneratedPattern& p, const std::string& format,
            const std::string& text, const std::string& expected,
            const std::string& actual) {
  std::printf(
      "DIFFERENCE pattern=\"%s\" icase=%d format=\"%s\" text=\"%s\"\n"
      "  std::regex_replace: \"%s\"\n  FastRewriter:       \"%s\"\n",
      Printable(p.pattern).c_str(), p.icase ? 1 : 0, Printable(format).c_str(),
      Printable(text).c_str(), Printable(expected).c_str(),
      Printable(actual).c_str());
}

void RunPattern(const Options& options, CaseGenerator* generator,
                Tally* tally) {
  const GeneratedPattern p = generator->NextPattern();
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (p.icase) flags |= std::regex::icase;
  std::regex re;
  try {
    re.assign(p.pattern, flags);
  } catch (const std::regex_error&) {
    ++tally->rejected_by_std_regex;
    return;
  }
  for (int f = 0; f < options.formats; ++f) {
    const std::string format = generator->NextFormat();
    const auto fast = FastRewriter::Create(p.pattern, p.icase, format);
    if (!fast) {
      ++tally->refused;
      continue;
    }
    for (int t = 0; t < options.texts; ++t) {
      const std::string text = generator->NextText(p);
      // A view into a longer buffer: the loops must stop at its end.
      const std::string padded = text + "\xff\n a";
      const std::string actual =
          fast->Rewrite(std::string_view(padded.data(), text.size()));
      const std::string expected = std::regex_replace(text, re, format);
      ++tally->compared;
      ++tally->compared_by_loop[LoopName(fast->loop())];
      if (actual != expected && ++tally->differences <= 20) {
        Report(p, format, text, expected, actual);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--seed N] [--patterns N] [--formats N] "
                 "[--texts N]\n",
                 argv[0]);
    return 2;
  }
  CaseGenerator generator(options.seed);
  Tally tally;
  for (long i = 0; i < options.patterns; ++i) {
    RunPattern(options, &generator, &tally);
  }
  std::printf("seed %llu, %ld patterns (%ld rejected by std::regex), "
              "%ld (pattern, format) pairs refused by the fast path\n",
              static_cast<unsigned long long>(options.seed), options.patterns,
              tally.rejected_by_std_regex, tally.refused);
  for (const auto& [loop, count] : tally.compared_by_loop) {
    std::printf("  %-17s %ld comparisons\n", loop.c_str(), count);
  }
  std::printf("%ld comparisons, %ld differences\n", tally.compared,
              tally.differences);
  return tally.differences == 0 ? 0 : 1;
}
