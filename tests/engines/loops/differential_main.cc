// Compares the dedicated loops (ShapeRewriter, and LiteralSetRewriter for
// the patterns ShapeRewriter refuses, as the engine choice tries them) with
// std::regex_replace on generated cases and exits non-zero on the first few
// differences, printing each as a reproducer.
//
//   loops_differential [--seed N] [--patterns N] [--formats N] [--texts N]
//                      [--locale NAME]
//
// The defaults (fixed seed) make the CI run; raise --patterns for millions of
// comparisons. Patterns std::regex rejects are skipped; patterns the loops
// refuse are counted, not compared. --locale sets the global C++
// locale before anything is built, so that std::regex and the loops
// both run under it; outside "C" the texts carry many more bytes at or above
// 0x80, Latin-1 letters among them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>

#include "case_generator.h"
#include "printable.h"
#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"

namespace {

using fg::regex_replace_internal::ShapeRewriter;
using fg::regex_replace_internal::LiteralSetRewriter;
using fg::regex_replace_internal::RewriteEngine;
using loops_test::CaseGenerator;
using loops_test::GeneratedPattern;
using loops_test::Printable;

struct Options {
  uint64_t seed = 20240617;
  long patterns = 30000;
  int formats = 2;  // per pattern
  int texts = 12;   // per pattern and format
  std::string locale;  // empty: the process's default
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--locale") == 0) {
      options->locale = argv[i + 1];
    } else if (std::strcmp(argv[i], "--seed") == 0) {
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

const char* LoopName(ShapeRewriter::Loop loop) {
  switch (loop) {
    case ShapeRewriter::Loop::kLiteral:
      return "literal";
    case ShapeRewriter::Loop::kSequence:
      return "sequence";
    case ShapeRewriter::Loop::kRunsToConstant:
      return "runs-to-constant";
    case ShapeRewriter::Loop::kRepeat:
      return "repeat";
    case ShapeRewriter::Loop::kEdges:
      return "edges";
    case ShapeRewriter::Loop::kAnchored:
      return "anchored";
    case ShapeRewriter::Loop::kSequenceThenRun:
      return "sequence-then-run";
  }
  return "?";
}

// The loop that serves a (pattern, format), tried in the engine choice's
// order, with its name for the tally; no engine when neither serves it.
struct ChosenLoop {
  std::unique_ptr<const RewriteEngine> engine;
  const char* name = "";
};

ChosenLoop ChooseLoop(const GeneratedPattern& p, const std::string& format) {
  if (auto shape = ShapeRewriter::Create(p.pattern, p.icase, format)) {
    const char* name = LoopName(shape->loop());
    return ChosenLoop{std::move(shape), name};
  }
  return ChosenLoop{LiteralSetRewriter::Create(p.pattern, p.icase, format),
                    "literal-set"};
}

struct Tally {
  long rejected_by_std_regex = 0;
  long refused = 0;
  long compared = 0;
  long differences = 0;
  std::map<std::string, long> compared_by_loop;
};

void Report(const Options& options, const GeneratedPattern& p,
            const std::string& format, const std::string& text,
            const std::string& expected, const std::string& actual) {
  std::printf(
      "DIFFERENCE locale=\"%s\" pattern=\"%s\" icase=%d format=\"%s\" "
      "text=\"%s\"\n"
      "  std::regex_replace: \"%s\"\n  loop:               \"%s\"\n",
      options.locale.c_str(), Printable(p.pattern).c_str(), p.icase ? 1 : 0,
      Printable(format).c_str(),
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
    const ChosenLoop loop = ChooseLoop(p, format);
    if (!loop.engine) {
      ++tally->refused;
      continue;
    }
    for (int t = 0; t < options.texts; ++t) {
      const std::string text = generator->NextText(p);
      // A view into a longer buffer: the loops must stop at its end.
      const std::string padded = text + "\xff\n a";
      std::string actual = "stale bytes the loop must write over";
      loop.engine->RewriteInto(std::string_view(padded.data(), text.size()),
                               &actual);
      const std::string expected = std::regex_replace(text, re, format);
      ++tally->compared;
      ++tally->compared_by_loop[loop.name];
      if (actual != expected && ++tally->differences <= 20) {
        Report(options, p, format, text, expected, actual);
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
                 "[--texts N] [--locale NAME]\n",
                 argv[0]);
    return 2;
  }
  if (!options.locale.empty()) {
    try {
      std::locale::global(std::locale(options.locale));
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr,
                   "locale %s is not available (%s); scripts/install-deps.sh "
                   "generates it\n",
                   options.locale.c_str(), e.what());
      return 2;
    }
  }
  const bool classic = options.locale.empty() || options.locale == "C" ||
                       options.locale == "POSIX";
  CaseGenerator generator(options.seed, /*high_bytes=*/!classic);
  Tally tally;
  for (long i = 0; i < options.patterns; ++i) {
    RunPattern(options, &generator, &tally);
  }
  std::printf("%s%sseed %llu, %ld patterns (%ld rejected by std::regex), "
              "%ld (pattern, format) pairs refused by the loops\n",
              options.locale.empty() ? "" : "locale ",
              options.locale.empty() ? "" : (options.locale + ", ").c_str(),
              static_cast<unsigned long long>(options.seed), options.patterns,
              tally.rejected_by_std_regex, tally.refused);
  for (const auto& [loop, count] : tally.compared_by_loop) {
    std::printf("  %-17s %ld comparisons\n", loop.c_str(), count);
  }
  std::printf("%ld comparisons, %ld differences\n", tally.compared,
              tally.differences);
  return tally.differences == 0 ? 0 : 1;
}
