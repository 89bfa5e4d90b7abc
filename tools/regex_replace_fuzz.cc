// Differential fuzzer of the rewrite engines: generates ECMAScript patterns
// over the whole grammar, replacement formats with every '$' form and short
// texts, and compares with std::regex_replace called directly both what the
// engine behind the operator gives and what the operator itself
// (fg::RegexReplace, configured through JSON) outputs. Any difference is a
// fault of the translator, to be fixed by narrowing what it accepts.
//
//   regex_replace_fuzz [--seed=N] [--patterns=N] [--first=N] [--texts=N]
//                      [--formats=N] [--max-failures=N] [--verbose]
//
// Pattern i of a run depends only on the seed and i, so a reported case is
// replayed with --seed=S --first=i --patterns=1. Runs for millions of
// comparisons just take a larger --patterns (about 40 comparisons each by
// default) or several seeds in parallel. Exit status 0 means no difference.
//
// The summary counts apart the comparisons of patterns that PCRE2 searches
// with its start-of-match optimisations on; a share of the patterns is
// drawn without lookaheads and without '|' inside groups to keep those
// frequent.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace {

using fg::regex_replace_internal::ChooseEngine;
using fg::regex_replace_internal::EngineChoice;
using fg::regex_replace_internal::EngineOptions;
using fg::regex_replace_internal::ReadPattern;
using fg::regex_replace_internal::ReadPatternResult;
using fg::regex_replace_internal::ReplacementFormat;

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t first = 0;
  std::uint64_t patterns = 20000;
  int texts = 8;
  int formats = 5;
  int max_failures = 10;
  bool verbose = false;
};

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [0, n).
  int Below(int n) {
    return static_cast<int>(
        std::uniform_int_distribution<int>(0, n - 1)(engine_));
  }
  bool Chance(int percent) { return Below(100) < percent; }
  // Index drawn with the given weights.
  int Weighted(std::initializer_list<int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    int pick = Below(total);
    int index = 0;
    for (int w : weights) {
      if (pick < w) return index;
      pick -= w;
      ++index;
    }
    return index - 1;
  }
  template <typename T, std::size_t N>
  const T& Of(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------------------
// Patterns.

class PatternGenerator {
 public:
  explicit PatternGenerator(Random* random) : random_(*random) {}

  // Whether the last pattern was drawn over the letters a and b only.
  bool two_letters() const { return two_letters_; }

  std::string Generate() {
    groups_ = 0;
    // A share of the patterns keep to the shapes PCRE2 searches with its
    // start-of-match optimisations: no lookahead, no '|' inside a group.
    flat_ = random_.Chance(kFlatPercent);
    // Over two letters, matches and near-misses crowd the short texts.
    two_letters_ = random_.Chance(kTwoLetterPercent);
    std::string pattern;
    Disjunction(0, &pattern);
    return pattern;
  }

 private:
  static constexpr int kFlatPercent = 25;
  static constexpr int kTwoLetterPercent = 50;

  void Disjunction(int depth, std::string* out) {
    int alternatives = 1 + random_.Weighted({75, 18, 7});
    if (depth > 0 && flat_) {
      alternatives = 1;
    } else if (depth > 0 && two_letters_) {
      alternatives = 1 + random_.Weighted({40, 50, 10});
    }
    for (int i = 0; i < alternatives; ++i) {
      if (i > 0) *out += '|';
      Alternative(depth, out);
    }
  }

  void Alternative(int depth, std::string* out) {
    // Two-letter patterns are kept short, with empty alternatives common.
    const int terms = two_letters_
                          ? random_.Weighted({depth > 0 ? 25 : 0, 35, 30, 10})
                          : random_.Weighted({6, 40, 30, 15, 9});
    for (int i = 0; i < terms; ++i) Term(depth, out);
  }

  void Term(int depth, std::string* out) {
    if (random_.Chance(12)) {
      Assertion(depth, out);
    } else {
      Atom(depth, out);
      const int quantifiers = random_.Weighted({58, 37, 5});
      for (int i = 0; i < quantifiers; ++i) Quantifier(out);
    }
  }

  void Assertion(int depth, std::string* out) {
    const bool lookahead_ok = depth < 3 && !flat_;
    switch (random_.Weighted({3, 3, 3, 2, lookahead_ok ? 5 : 0})) {
      case 0:
        *out += '^';
        break;
      case 1:
        *out += '$';
        break;
      case 2:
        *out += "\\b";
        break;
      case 3:
        *out += "\\B";
        break;
      default:
        *out += random_.Chance(60) ? "(?=" : "(?!";
        Disjunction(depth + 1, out);
        *out += ')';
        break;
    }
  }

  void Atom(int depth, std::string* out) {
    const bool nest = depth < 3;
    // Flat patterns get more groups: the group nesting around quantifiers,
    // captures and backreferences is where start-of-match shortcuts can
    // go wrong.
    const int groups = nest ? (flat_ ? 2 : 1) : 0;
    // Two-letter patterns are letters and groups, hardly any classes.
    const int classes = two_letters_ ? 0 : 1;
    switch (random_.Weighted({40, 6, classes * 8, classes * 11, groups * 10,
                              groups * 7, flat_ ? 8 : 5, classes * 8})) {
      case 0:
        Literal(out);
        break;
      case 1:
        *out += '.';
        break;
      case 2:
        *out += random_.Of({"\\d", "\\D", "\\s", "\\S", "\\w", "\\W"});
        break;
      case 3:
        Bracket(out);
        break;
      case 4:
        ++groups_;
        *out += '(';
        Disjunction(depth + 1, out);
        *out += ')';
        break;
      case 5:
        *out += "(?:";
        Disjunction(depth + 1, out);
        *out += ')';
        break;
      case 6:
        Backref(out);
        break;
      default:
        Escape(out);
        break;
    }
  }

  void Literal(std::string* out) {
    static const char* const kLiterals[] = {
        "a",    "a",   "a",   "b",   "b",   "c",   "A",    "B",    "0",
        "1",    "_",   "-",   " ",   "\n",  "\r",  "",     "\x80", "\xe9",
        "\xff", "]",   "}",   ",",   "\\.", "\\*", "\\+",  "\\?",  "\\(",
        "\\)",  "\\[", "\\{", "\\|", "\\^", "\\$", "\\\\", "\\]"};
    const char* literal =
        two_letters_ ? random_.Of({"a", "b"}) : random_.Of(kLiterals);
    if (literal[0] == '\0') {  // the empty entry stands for a NUL byte
      *out += '\0';
    } else {
      *out += literal;
    }
  }

  void Escape(std::string* out) {
    *out +=
        random_.Of({"\\0",     "\\n",   "\\r",   "\\t",   "\\f",     "\\v",
                    "\\x41",   "\\x61", "\\xe9", "\\xFF", "\\u0041", "\\u00e9",
                    "\\u1261", "\\cA",  "\\ca",  "\\c1",  "\\-",     "\\/",
                    "\\q",     "\\01",  "\\e",   "\\K"});
  }

  void Backref(std::string* out) {
    const int index = random_.Chance(90) ? 1 + random_.Below(groups_ + 1)
                                         : 10 + random_.Below(3);
    *out += '\\';
    *out += std::to_string(index);
  }

  void Bracket(std::string* out) {
    *out += '[';
    if (random_.Chance(30)) *out += '^';
    if (random_.Chance(10)) *out += '-';
    const int items = random_.Weighted({5, 35, 30, 20, 10});
    for (int i = 0; i < items; ++i) {
      switch (random_.Weighted({30, 20, 12, 10, 4, 8})) {
        case 0: {
          static const char* const kMembers[] = {
              "a",   "b",    "c",   "A",   "B",    "0",     "1",
              "_",   " ",    "\n",  "\r",  "\x80", "\xe9",  "\xff",
              "\\]", "\\\\", "\\b", "\\n", "\\0",  "\\x62", "\\u0063",
              "\\-", "^",    "$",   ".",   "*",    "(",     "["};
          *out += random_.Of(kMembers);
          break;
        }
        case 1:
          *out += random_.Of({"a-c", "A-Z", "0-9", "a-z", "b-b", "A-z",
                              "\\x00-\\x1f", "\\x7f-\\xff", "!--", "--/",
                              "\\x80-\\xff", "z-a", " -~", "\\0-\\x20"});
          break;
        case 2:
          *out += random_.Of({"\\d", "\\D", "\\s", "\\S", "\\w", "\\W"});
          break;
        case 3:
          *out += random_.Of({"[:alpha:]", "[:digit:]", "[:upper:]",
                              "[:lower:]", "[:space:]", "[:w:]", "[:punct:]",
                              "[:xdigit:]", "[:cntrl:]", "[:UPPER:]"});
          break;
        case 4:
          *out +=
              random_.Of({"[.a.]", "[.hyphen.]", "[=a=]", "[=B=]", "[.NUL.]"});
          break;
        default:
          *out += '-';
          break;
      }
    }
    if (random_.Chance(8)) *out += '-';
    *out += ']';
  }

  void Quantifier(std::string* out) {
    switch (random_.Weighted({30, 25, 25, 8, 6, 6})) {
      case 0:
        *out += '*';
        break;
      case 1:
        *out += '+';
        break;
      case 2:
        *out += '?';
        break;
      case 3:
        *out += '{' + std::to_string(random_.Below(4)) + '}';
        break;
      case 4:
        *out += '{' + std::to_string(random_.Below(3)) + ",}";
        break;
      default: {
        const int low = random_.Below(3);
        *out += '{' + std::to_string(low) + ',' +
                std::to_string(low + random_.Below(3)) + '}';
        break;
      }
    }
    if (random_.Chance(25)) *out += '?';
  }

  Random& random_;
  int groups_ = 0;
  bool flat_ = false;
  bool two_letters_ = false;
};

// A short text over the characters the pattern mentions, where matches
// and near-misses are dense.
std::string GenerateTextFromPattern(const std::string& pattern,
                                    Random* random) {
  std::string alphabet;
  for (char c : pattern) {
    if (c != '\\' && alphabet.find(c) == std::string::npos) alphabet += c;
  }
  if (alphabet.empty()) alphabet = "a";
  const int length = random->Below(7);
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += alphabet[random->Below(static_cast<int>(alphabet.size()))];
  }
  return text;
}

std::string GenerateText(Random* random) {
  static const char kAlphabet[] = "aaaabbbcABC01_- \n\r\x80\xe9\xff";
  const int alphabet_size = sizeof kAlphabet - 1;
  int length;
  switch (random->Weighted({5, 50, 35, 10})) {
    case 0:
      length = 0;
      break;
    case 1:
      length = 1 + random->Below(8);
      break;
    case 2:
      length = 9 + random->Below(12);
      break;
    default:
      length = 21 + random->Below(20);
      break;
  }
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (random->Chance(3)) {
      text += '\0';
    } else {
      text += kAlphabet[random->Below(alphabet_size)];
    }
  }
  return text;
}

std::string GenerateFormat(Random* random) {
  static const char* const kPieces[] = {
      "x",  "-",  "<",  ">",  "$&",  "$&",  "$`",  "$'", "$$", "$0", "$1",
      "$1", "$2", "$3", "$9", "$01", "$10", "$12", "$x", "$-", "$"};
  std::string format;
  const int pieces = random->Weighted({10, 35, 30, 15, 10});
  for (int i = 0; i < pieces; ++i) format += random->Of(kPieces);
  return format;
}

// ---------------------------------------------------------------------------
// Comparison.

std::string Quote(const std::string& s) {
  std::string quoted = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

// Counters of a run, kept in memory shared with the child processes that
// do the work, so that a child killed for hanging loses nothing.
struct Stats {
  static constexpr int kMaxReasons = 32;

  std::uint64_t patterns = 0;
  std::uint64_t valid = 0;     // std::regex compiled them
  std::uint64_t on_pcre2 = 0;  // and the translator accepted them
  std::uint64_t comparisons = 0;
  std::uint64_t pcre2_comparisons = 0;
  std::uint64_t start_optimised = 0;  // PCRE2 patterns searched optimised
  std::uint64_t start_optimised_comparisons = 0;
  std::uint64_t operator_comparisons = 0;
  std::uint64_t differences = 0;
  std::uint64_t engine_limits = 0;  // the engine threw, the reference did not
  std::uint64_t reference_hangs = 0;
  std::uint64_t reported = 0;
  // The child's position: the pattern it works on and a comparison counter.
  std::uint64_t current_pattern = 0;
  std::uint64_t progress = 0;
  char reasons[kMaxReasons][64] = {};
  std::uint64_t reason_counts[kMaxReasons] = {};

  void CountRefusal(const std::string& reason) {
    for (int i = 0; i < kMaxReasons; ++i) {
      if (reasons[i][0] == '\0') {
        std::snprintf(reasons[i], sizeof reasons[i], "%s", reason.c_str());
      }
      if (reason.compare(0, sizeof reasons[i] - 1, reasons[i]) == 0) {
        ++reason_counts[i];
        return;
      }
    }
  }
};

bool IsUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The operator configured with the pattern and format, or nullptr when they
// cannot travel in a JSON configuration (JSON strings are UTF-8).
std::unique_ptr<fg::RegexReplace> ConfigureOperator(const std::string& pattern,
                                                    bool icase,
                                                    const std::string& format) {
  if (!IsUtf8(pattern) || !IsUtf8(format)) return nullptr;
  nlohmann::json config = {{"feature_name", "fuzz"},
                           {"regex_patten", pattern},
                           {"icase", icase},
                           {"replacement", format}};
  auto op = std::make_unique<fg::RegexReplace>();
  op->Initialize(config.dump());
  return op;
}

// What the operator outputs for one text in a one-element list: the rewrite
// (no default value is configured, so an empty result stays empty).
std::string OperatorRewrite(fg::RegexReplace* op, const std::string& text) {
  const std::vector<fg::FeatureValue> inputs = {std::vector<std::string>{text}};
  std::vector<std::string> outputs;
  op->ProcessWithStrOutputs(inputs, outputs);
  return outputs.at(0);
}

void RunPattern(const Options& options, std::uint64_t index, Stats* stats) {
  Random random(options.seed * 0x9E3779B97F4A7C15ull + index);
  PatternGenerator generator(&random);
  const std::string pattern = generator.Generate();
  const bool icase = random.Chance(30);
  ++stats->patterns;

  auto flags =
      std::regex_constants::ECMAScript | std::regex_constants::optimize;
  if (icase) flags |= std::regex_constants::icase;
  std::regex regex;
  try {
    regex.assign(pattern, flags);
  } catch (const std::regex_error&) {
    return;
  }
  std::unique_ptr<const ReadPatternResult> read;
  try {
    read = ReadPattern(pattern, icase, regex.getloc());
  } catch (const std::regex_error&) {
    return;  // a count std::regex would have wrapped around
  }
  ++stats->valid;
  // The general engines only: loop-shaped patterns reach PCRE2 here too.
  const EngineOptions general{/*allow_loops=*/false};
  const EngineChoice first_choice =
      ChooseEngine(*read, ReplacementFormat(), general);
  const EngineChoice* engine = &first_choice;
  if (engine->pcre2_start_optimised()) ++stats->start_optimised;
  if (engine->uses_pcre2()) {
    ++stats->on_pcre2;
  } else {
    stats->CountRefusal(engine->why_not_pcre2());
  }
  if (options.verbose) {
    std::printf("#%llu %s%s -> %s%s\n", static_cast<unsigned long long>(index),
                Quote(pattern).c_str(), icase ? " icase" : "",
                engine->pcre2_start_optimised() ? "(start-optimised) " : "",
                engine->uses_pcre2() ? Quote(engine->pcre2_pattern()).c_str()
                                     : engine->why_not_pcre2().c_str());
  }

  std::vector<std::string> formats;
  std::vector<std::unique_ptr<fg::RegexReplace>> operators;
  std::vector<EngineChoice> engines;
  for (int i = 0; i < options.formats; ++i) {
    formats.push_back(GenerateFormat(&random));
    operators.push_back(ConfigureOperator(pattern, icase, formats.back()));
    engines.push_back(
        ChooseEngine(*read, ReplacementFormat(formats.back()), general));
  }
  std::vector<std::string> texts;
  for (int t = 0; t < options.texts; ++t) {
    if (generator.two_letters() && random.Chance(50)) {
      texts.push_back(GenerateTextFromPattern("ab", &random));
    } else {
      texts.push_back(random.Chance(35)
                          ? GenerateTextFromPattern(pattern, &random)
                          : GenerateText(&random));
    }
  }
  for (const std::string& text : texts) {
    for (std::size_t f = 0; f < formats.size(); ++f) {
      const std::string& format = formats[f];
      const std::string description = "seed " + std::to_string(options.seed) +
                                      " pattern #" + std::to_string(index) +
                                      " " + Quote(pattern) +
                                      (icase ? " icase" : "") + " text " +
                                      Quote(text) + " format " + Quote(format);
      std::string expected;
      try {
        expected = std::regex_replace(text, regex, format);
      } catch (const std::regex_error&) {
        continue;
      }
      ++stats->comparisons;
      if (engine->uses_pcre2()) ++stats->pcre2_comparisons;
      if (engine->pcre2_start_optimised()) {
        ++stats->start_optimised_comparisons;
      }
      ++stats->progress;
      std::string actual;
      std::string from_operator = expected;
      try {
        engines[f].engine().RewriteInto(text, &actual);
        if (operators[f] != nullptr) {
          ++stats->operator_comparisons;
          from_operator = OperatorRewrite(operators[f].get(), text);
        }
      } catch (const std::regex_error& e) {
        ++stats->engine_limits;
        if (++stats->reported <=
            static_cast<std::uint64_t>(options.max_failures)) {
          std::printf("LIMIT %s: %s (PCRE2 %s)\n", description.c_str(),
                      e.what(), Quote(engine->pcre2_pattern()).c_str());
        }
        continue;
      }
      if (from_operator != expected) {
        ++stats->differences;
        if (++stats->reported <=
            static_cast<std::uint64_t>(options.max_failures)) {
          std::printf("OPERATOR DIFF %s\n  expected %s\n  actual   %s\n",
                      description.c_str(), Quote(expected).c_str(),
                      Quote(from_operator).c_str());
        }
      }
      if (actual != expected) {
        ++stats->differences;
        if (++stats->reported <=
            static_cast<std::uint64_t>(options.max_failures)) {
          std::printf("DIFF %s\n  expected %s\n  actual   %s\n  PCRE2    %s\n",
                      description.c_str(), Quote(expected).c_str(),
                      Quote(actual).c_str(),
                      engine->uses_pcre2()
                          ? Quote(engine->pcre2_pattern()).c_str()
                          : ("std::regex: " + engine->why_not_pcre2()).c_str());
        }
      }
    }
  }
}

struct Range {
  const Options* options;
  Stats* stats;
  std::uint64_t begin;
  std::uint64_t end;
};

void* RunRange(void* arg) {
  const Range& range = *static_cast<Range*>(arg);
  for (std::uint64_t i = range.begin; i < range.end; ++i) {
    range.stats->current_pattern = i;
    RunPattern(*range.options, i, range.stats);
    std::fflush(stdout);
  }
  return nullptr;
}

// The child's work: patterns [begin, end) on a thread with a big stack, as
// the reference recurses per character.
[[noreturn]] void RunChild(const Options& options, Stats* stats,
                           std::uint64_t begin, std::uint64_t end) {
  Range range{&options, stats, begin, end};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{1} << 30);
  pthread_t worker;
  if (pthread_create(&worker, &attr, RunRange, &range) != 0) std::_Exit(2);
  pthread_join(worker, nullptr);
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs the patterns in a child process. std::regex has no limits of its
// own: a child whose reference makes no progress for kHangTimeout is killed,
// that pattern is counted as a reference hang and the rest run in a new
// child. Returns false when a child failed otherwise.
bool RunPatterns(const Options& options, Stats* stats) {
  constexpr auto kHangTimeout = std::chrono::milliseconds(500);
  std::uint64_t begin = options.first;
  const std::uint64_t end = options.first + options.patterns;
  while (begin < end) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) RunChild(options, stats, begin, end);
    std::uint64_t seen = ~std::uint64_t{0};
    auto last_change = std::chrono::steady_clock::now();
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::printf("CRASH at seed %llu pattern #%llu (status %d)\n",
                      static_cast<unsigned long long>(options.seed),
                      static_cast<unsigned long long>(stats->current_pattern),
                      status);
          return false;
        }
        begin = end;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::uint64_t now_seen = stats->progress + stats->current_pattern;
      const auto now = std::chrono::steady_clock::now();
      if (now_seen != seen) {
        seen = now_seen;
        last_change = now;
      } else if (now - last_change > kHangTimeout) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ++stats->reference_hangs;
        std::printf("reference hangs on pattern #%llu\n",
                    static_cast<unsigned long long>(stats->current_pattern));
        begin = stats->current_pattern + 1;
        break;
      }
    }
  }
  return true;
}

bool ParseFlag(const char* arg, const char* name, std::uint64_t* value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  *value = std::strtoull(arg + length + 1, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that a child killed for hanging has said all it found.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::uint64_t value;
    if (ParseFlag(argv[i], "--seed", &value)) {
      options.seed = value;
    } else if (ParseFlag(argv[i], "--first", &value)) {
      options.first = value;
    } else if (ParseFlag(argv[i], "--patterns", &value)) {
      options.patterns = value;
    } else if (ParseFlag(argv[i], "--texts", &value)) {
      options.texts = static_cast<int>(value);
    } else if (ParseFlag(argv[i], "--formats", &value)) {
      options.formats = static_cast<int>(value);
    } else if (ParseFlag(argv[i], "--max-failures", &value)) {
      options.max_failures = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      options.verbose = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  void* shared = mmap(nullptr, sizeof(Stats), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 2;
  Stats& stats = *new (shared) Stats;
  if (!RunPatterns(options, &stats)) return 1;

  std::printf(
      "patterns %llu, valid %llu, on PCRE2 %llu (start-optimised %llu); "
      "comparisons %llu (PCRE2 %llu, start-optimised %llu, "
      "also through the operator %llu); "
      "differences %llu; engine limits %llu; reference hangs %llu\n",
      static_cast<unsigned long long>(stats.patterns),
      static_cast<unsigned long long>(stats.valid),
      static_cast<unsigned long long>(stats.on_pcre2),
      static_cast<unsigned long long>(stats.start_optimised),
      static_cast<unsigned long long>(stats.comparisons),
      static_cast<unsigned long long>(stats.pcre2_comparisons),
      static_cast<unsigned long long>(stats.start_optimised_comparisons),
      static_cast<unsigned long long>(stats.operator_comparisons),
      static_cast<unsigned long long>(stats.differences),
      static_cast<unsigned long long>(stats.engine_limits),
      static_cast<unsigned long long>(stats.reference_hangs));
  for (int i = 0; i < Stats::kMaxReasons && stats.reasons[i][0] != '\0'; ++i) {
    std::printf("  on std::regex: %-55s %llu\n", stats.reasons[i],
                static_cast<unsigned long long>(stats.reason_counts[i]));
  }
  return stats.differences == 0 ? 0 : 1;
}
