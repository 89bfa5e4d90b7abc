// Differential fuzzer of the rewrite engines: generates ECMAScript patterns
// over the whole grammar, patterns of the kinds people write (URL, e-mail,
// path and log-line checks) and alternations of literals (stop-word lists,
// keywords, which the operator serves with a dedicated loop), replacement
// formats with every '$' form and texts, and compares with std::regex_replace called directly both what
// the engine behind the operator gives and what the operator itself
// (fg::RegexReplace, configured through JSON) outputs. Any difference is a
// fault of the translator, to be fixed by narrowing what it accepts.
//
//   regex_replace_fuzz [--seed=N] [--patterns=N] [--first=N] [--texts=N]
//                      [--formats=N] [--max-failures=N] [--verbose]
//                      [--locale=NAME[,NAME...] | --locale=all]
//                      [--stack-mib=N] [--long-texts=PERCENT]
//                      [--re2-every-row[=LIMIT]] [--patterns-file=PATH]
//
// --locale sets the global C++ locale before anything else is built, so
// that the reference std::regex, the operator and the engine all run under
// it; outside "C" the texts (and some patterns) carry many bytes at or
// above 0x80, Latin-1 letters among them. A list runs the same patterns
// under each locale in turn; "all" stands for "C", "C.UTF-8",
// "en_US.UTF-8" and "de_DE.ISO-8859-1".
//
// Pattern i of a run depends only on the seed and i, so a reported case is
// replayed with --locale=L --seed=S --first=i --patterns=1. Runs for millions
// of comparisons just take a larger --patterns (about 40 comparisons each by
// default) or several seeds in parallel. Exit status 0 means no difference.
//
// --stack-mib sets the stack of the thread that runs the comparisons (1024
// by default, room for the reference's recursion); 8 puts the library where
// a host's main thread would. A reference that overflows it skips the
// pattern, as one that hangs does.
//
// --long-texts sets the share of patterns (10% by default) that also get a
// long text, 1 to 64 KiB of one of their texts repeated. Their reference
// runs in a child under a one-second alarm, and many of them take the whole
// second, so the share sets most of a run's time; the patterns drawn stay
// the same whatever the share.
//
// A library refusal (std::regex_error with error_complexity or error_stack)
// is a difference unless std::regex_replace itself, run on the same case in
// a child process on a stack as large as the caller's, takes over a second
// or overflows that stack; such confirmed refusals are counted apart.
//
// --re2-every-row has RE2 rewrite every row of the patterns it serves
// (those on PCRE2 without backreferences and lookaheads), not only long
// ones, so that every case of those patterns compares RE2's walk; the
// operator keeps its own choice. With =LIMIT, PCRE2 starts each row with
// that match limit at each start and hands the row to RE2 at the first
// search that needs more, as on long rows, so that the hand-over falls
// anywhere in a row.
//
// --patterns-file takes the patterns from a file instead of drawing them:
// lines of name, flags ("i" for icase, "-" for none) and pattern separated
// by tabs, '#' lines and empty ones skipped (bench/corpus's table of
// shapes hosts configure is one). Pattern i is line i modulo their count,
// with its case flag turned over on every other pass through the file; its
// texts are drawn as for the patterns people write, of a kind drawn per
// pattern, and from the pattern's own characters.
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
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/engines/re2/re2_rewriter.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "tests/support/literal_alternation.h"

namespace {

// ---------------------------------------------------------------------------
// The library's internal engine: the only place this tool names the
// internal API. Everything else compares through this class or through the
// public operator fg::RegexReplace.
class InternalEngine {
 public:
  // For `pattern` compiled into `regex` (ECMAScript, optimize, `icase`), on
  // the general engines: the dedicated loops are left out so that
  // loop-shaped patterns reach PCRE2 here too.
  // `re2_every_row`, when set, sends every row to RE2 after PCRE2 at most
  // `re2_after_limit` steps at each start (0: RE2 from the first search).
  InternalEngine(const std::string& pattern, bool icase,
                 const std::regex& regex, bool re2_every_row,
                 std::uint32_t re2_after_limit)
      : re2_every_row_(re2_every_row),
        re2_after_limit_(re2_after_limit),
        read_(ReadOrNull(pattern, icase, regex)),
        description_(Choose(fg::regex_replace_internal::ReplacementFormat())) {}

  // Whether the library reads the pattern at all (it refuses counts that
  // std::regex would wrap around).
  bool valid() const { return read_ != nullptr; }

  // What the library gives for std::regex_replace(text, regex, format);
  // throws std::regex_error where it refuses.
  std::string Rewrite(const std::string& text,
                      const std::string& format) const {
    auto it = by_format_.find(format);
    if (it == by_format_.end()) {
      it = by_format_
               .emplace(format, Choose(fg::regex_replace_internal::
                                           ReplacementFormat(format)))
               .first;
    }
    std::string out;
    it->second.engine().RewriteInto(text, &out);
    return out;
  }

  bool on_pcre2() const { return description_.uses_pcre2(); }
  // Whether RE2 rewrites a row of `size` bytes.
  bool on_re2(std::size_t size) const {
    return description_.re2_long_rows() &&
           (re2_every_row_ ||
            size >= fg::regex_replace_internal::kRe2MinRowLength);
  }
  bool start_optimised() const { return description_.pcre2_start_optimised(); }
  // Whether the engine skips starts by the literal every match contains,
  // and whether it tries only the starts the literal names.
  bool literal_filtered() const {
    return description_.literal_use() != Choice::LiteralUse::kNone;
  }
  bool literal_starts() const {
    return description_.literal_use() == Choice::LiteralUse::kStarts ||
           description_.literal_use() == Choice::LiteralUse::kWindows;
  }
  // Why the pattern is not on PCRE2; empty when it is.
  const std::string& why_not_pcre2() const {
    return description_.why_not_pcre2();
  }
  // The translated pattern; empty when the pattern is not on PCRE2.
  const std::string& pcre2_pattern() const {
    return description_.pcre2_pattern();
  }

 private:
  using Read = fg::regex_replace_internal::ReadPatternResult;
  using Choice = fg::regex_replace_internal::EngineChoice;

  static std::unique_ptr<const Read> ReadOrNull(const std::string& pattern,
                                                bool icase,
                                                const std::regex& regex) {
    try {
      return fg::regex_replace_internal::ReadPattern(pattern, icase,
                                                     regex.getloc());
    } catch (const std::regex_error&) {
      return nullptr;
    }
  }

  Choice Choose(
      const fg::regex_replace_internal::ReplacementFormat& format) const {
    if (read_ == nullptr) return Choice();
    return fg::regex_replace_internal::ChooseEngine(
        *read_, format,
        fg::regex_replace_internal::EngineOptions{
            /*allow_loops=*/false,
            re2_every_row_ ? 0
                           : fg::regex_replace_internal::kRe2MinRowLength,
            re2_every_row_
                ? re2_after_limit_
                : fg::regex_replace_internal::kPcre2StartLimitOnLongRows});
  }

  const bool re2_every_row_;
  const std::uint32_t re2_after_limit_;
  std::unique_ptr<const Read> read_;
  Choice description_;
  mutable std::map<std::string, Choice> by_format_;
};

// The locales "--locale=all" runs, and those whose texts keep to the bytes
// the "C" runs use.
const char* const kAllLocales[] = {"C", "C.UTF-8", "en_US.UTF-8",
                                   "de_DE.ISO-8859-1"};

bool IsClassicLocale(const std::string& name) {
  return name == "C" || name == "POSIX";
}

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t first = 0;
  std::uint64_t patterns = 20000;
  int texts = 8;
  int formats = 5;
  int max_failures = 10;
  bool verbose = false;
  bool re2_every_row = false;
  std::uint32_t re2_after_limit = 0;
  std::size_t stack_bytes = std::size_t{1} << 30;
  int long_text_percent = 10;
  // Patterns read from --patterns-file, with their icase flags; empty:
  // patterns are drawn.
  std::string patterns_file;
  std::vector<std::pair<std::string, bool>> file_patterns;
  // Global locales to run under, in turn; empty: the process's default.
  std::vector<std::string> locales;
  // The locale of the run at hand ("" for the default) and whether its
  // texts draw high bytes often.
  std::string locale;
  bool high_bytes = false;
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
    return Weighted(weights.begin(), weights.size());
  }
  int Weighted(const int* weights, std::size_t n) {
    int total = 0;
    for (std::size_t i = 0; i < n; ++i) total += weights[i];
    int pick = Below(total);
    for (std::size_t i = 0; i < n; ++i) {
      if (pick < weights[i]) return static_cast<int>(i);
      pick -= weights[i];
    }
    return static_cast<int>(n) - 1;
  }
  template <typename T, std::size_t N>
  const T& Of(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }
  template <typename T>
  const T& Of(const std::vector<T>& items) {
    return items[Below(static_cast<int>(items.size()))];
  }

 private:
  std::mt19937_64 engine_;
};

// A weighted table of token lists: one list is drawn by weight, then one
// token of it uniformly.
struct TokenChoice {
  int weight;
  std::vector<const char*> tokens;
};

template <std::size_t N>
const char* DrawToken(Random* random, const TokenChoice (&table)[N]) {
  int weights[N];
  for (std::size_t i = 0; i < N; ++i) weights[i] = table[i].weight;
  return random->Of(table[random->Weighted(weights, N)].tokens);
}

// Bytes at or above 0x80 that texts and patterns draw outside "C": letters
// of Latin-1 (0xE4 and 0xC4 are a lower and upper case pair there, 0xDF has
// no single-byte upper case) and bytes that are no letter in any of the
// locales run.
const char kHighLetters[] = "\xe4\xc4\xdf\xf6\xd6\xfc\xdc\xe9\xc9\xe0\xff";
const char kHighOthers[] = "\x80\xa0\xa7\xb5\xc3\xd7\xf7\xfe";

char HighByte(Random* random) {
  switch (random->Weighted({60, 25, 15})) {
    case 0:
      return kHighLetters[random->Below(sizeof kHighLetters - 1)];
    case 1:
      return kHighOthers[random->Below(sizeof kHighOthers - 1)];
    default:
      return static_cast<char>(0x80 + random->Below(0x80));
  }
}

// ---------------------------------------------------------------------------
// Patterns over the whole grammar.

class PatternGenerator {
 public:
  PatternGenerator(Random* random, bool high_bytes)
      : random_(*random), high_bytes_(high_bytes) {}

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
    // The last weight is that of a lookahead.
    static const char* const kAnchors[] = {"^", "$", "\\b", "\\B"};
    const bool lookahead_ok = depth < 3 && !flat_;
    const int pick = random_.Weighted({3, 3, 3, 2, lookahead_ok ? 5 : 0});
    if (pick < 4) {
      *out += kAnchors[pick];
      return;
    }
    *out += random_.Chance(60) ? "(?=" : "(?!";
    Disjunction(depth + 1, out);
    *out += ')';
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
        *out += random_.Of(
            {"\\0",     "\\n",   "\\r",   "\\t",   "\\f",     "\\v",
             "\\x41",   "\\x61", "\\xe9", "\\xFF", "\\u0041", "\\u00e9",
             "\\u1261", "\\cA",  "\\ca",  "\\c1",  "\\-",     "\\/",
             "\\q",     "\\01",  "\\e",   "\\K"});
        break;
    }
  }

  void Literal(std::string* out) {
    static const char* const kLiterals[] = {
        "a",    "a",   "a",   "b",   "b",   "c",   "A",    "B",    "0",
        "1",    "_",   "-",   " ",   "\n",  "\r",  "",     "\x80", "\xe9",
        "\xff", "]",   "}",   ",",   "\\.", "\\*", "\\+",  "\\?",  "\\(",
        "\\)",  "\\[", "\\{", "\\|", "\\^", "\\$", "\\\\", "\\]"};
    // Outside "C", letters of Latin-1 and their escapes, where case folding
    // and classes may differ from "C".
    if (high_bytes_ && random_.Chance(20)) {
      if (random_.Chance(25)) {
        *out += random_.Of({"\\xe4", "\\xC4", "\\xdf", "\\u00f6", "\\xd6"});
      } else {
        *out += HighByte(&random_);
      }
      return;
    }
    const char* literal =
        two_letters_ ? random_.Of({"a", "b"}) : random_.Of(kLiterals);
    if (literal[0] == '\0') {  // the empty entry stands for a NUL byte
      *out += '\0';
    } else {
      *out += literal;
    }
  }

  void Backref(std::string* out) {
    const int index = random_.Chance(90) ? 1 + random_.Below(groups_ + 1)
                                         : 10 + random_.Below(3);
    *out += '\\';
    *out += std::to_string(index);
  }

  void Bracket(std::string* out) {
    static const TokenChoice kItems[] = {
        {30, {"a",   "b",    "c",   "A",   "B",    "0",     "1",
              "_",   " ",    "\n",  "\r",  "\x80", "\xe9",  "\xff",
              "\\]", "\\\\", "\\b", "\\n", "\\0",  "\\x62", "\\u0063",
              "\\-", "^",    "$",   ".",   "*",    "(",     "["}},
        {20, {"a-c", "A-Z", "0-9", "a-z", "b-b", "A-z", "\\x00-\\x1f",
              "\\x7f-\\xff", "!--", "--/", "\\x80-\\xff", "z-a", " -~",
              "\\0-\\x20"}},
        {12, {"\\d", "\\D", "\\s", "\\S", "\\w", "\\W"}},
        {10, {"[:alpha:]", "[:digit:]", "[:upper:]", "[:lower:]", "[:space:]",
              "[:w:]", "[:punct:]", "[:xdigit:]", "[:cntrl:]", "[:UPPER:]"}},
        {4, {"[.a.]", "[.hyphen.]", "[=a=]", "[=B=]", "[.NUL.]"}},
        {8, {"-"}},
    };
    // Outside "C": Latin-1 letters and ranges over them.
    static const TokenChoice kHighItems[] = {
        {1, {"\xe4", "\xc4", "\xdf", "\xf6", "\xe0-\xfe", "\xc0-\xde",
             "\\xe4", "\\xc0-\\xde", "a-\xff", "[=\xe4=]"}},
    };
    *out += '[';
    if (random_.Chance(30)) *out += '^';
    if (random_.Chance(10)) *out += '-';
    const int items = random_.Weighted({5, 35, 30, 20, 10});
    for (int i = 0; i < items; ++i) {
      *out += high_bytes_ && random_.Chance(20) ? DrawToken(&random_, kHighItems)
                                                : DrawToken(&random_, kItems);
    }
    if (random_.Chance(8)) *out += '-';
    *out += ']';
  }

  void Quantifier(std::string* out) {
    static const char* const kPlain[] = {"*", "+", "?"};
    const int pick = random_.Weighted({30, 25, 25, 8, 6, 6});
    if (pick < 3) {
      *out += kPlain[pick];
    } else {
      // {n}, {n,} and {n,m}
      const int low = random_.Below(pick == 3 ? 4 : 3);
      *out += '{' + std::to_string(low);
      if (pick == 4) *out += ',';
      if (pick == 5) *out += ',' + std::to_string(low + random_.Below(3));
      *out += '}';
    }
    if (random_.Chance(25)) *out += '?';
  }

  Random& random_;
  const bool high_bytes_;
  int groups_ = 0;
  bool flat_ = false;
  bool two_letters_ = false;
};

// ---------------------------------------------------------------------------
// Patterns people write, and texts for them.

// What a realistic pattern checks; its texts are drawn from the same kind.
enum class Domain { kUrl, kEmail, kPath, kLogLine, kNumbers, kCount };

// Consecutive slots of a pattern of one kind; a slot lists its fragments,
// "" for leaving the slot out.
using Slots = std::vector<std::vector<const char*>>;

const Slots& SlotsOf(Domain domain) {
  static const Slots kUrl = {
      {"https?:\\/\\/", "(https?:\\/\\/)?", "(?:https?|ftp):\\/\\/",
       "(?:(?:https?|ftp):\\/\\/)?", "[a-z][a-z0-9+.-]*:\\/\\/", ""},
      {"(?:www\\.)?", "(www\\.)?", "(?:[\\w.-]+@)?", "", ""},
      {"([\\da-z.-]+)\\.([a-z.]{2,6})", "[\\w.-]+", "(?:[a-z0-9-]+\\.)+[a-z]{2,6}",
       "(\\d{1,3}\\.){3}\\d{1,3}", "[^\\/\\s:?#]+",
       "[-a-zA-Z0-9@:%._+~#=]{1,64}\\.[a-zA-Z0-9()]{1,6}\\b",
       "([a-z0-9]+(-[a-z0-9]+)*\\.)+[a-z]{2,}"},
      {"(?::\\d{1,5})?", "(:\\d+)?", "", ""},
      {"([/\\w .-]*)*\\/?", "(\\/[\\w.-]*)*", "(?:\\/[^\\/\\s?#]+)*\\/?", "\\/?",
       "[-a-zA-Z0-9()@:%_+.~#?&/=]*", "(\\/.*)?", "(?:\\/(?:[\\w.-]+\\/?)*)?"},
      {"(?:\\?[^#\\s]*)?", "(\\?[\\w=&%-]*)?", "(#[\\w-]*)?", "", ""},
  };
  static const Slots kEmail = {
      {"\\b", "", ""},
      {"[\\w.+-]+", "([a-z0-9_\\.-]+)", "[A-Za-z0-9._%+-]+", "(\\w+)(\\.\\w+)*",
       "[^@\\s]+", "([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*"},
      {"@", "@", "(@){1}", "\\s*@\\s*"},
      {"[\\w-]+\\.[\\w.-]+", "([\\da-z\\.-]+)\\.([a-z\\.]{2,6})",
       "[A-Za-z0-9.-]+\\.[A-Za-z]{2,}", "(?:[a-z0-9-]+\\.)+[a-z]{2,}",
       "([\\w-]+\\.)+[\\w-]{2,4}", "[^@\\s]+\\.\\w+",
       "[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))"},
      {"\\b", "", ""},
  };
  static const Slots kPath = {
      {"\\/", "(?:[A-Za-z]:)?", "(?:\\.\\.?\\/)*", "~\\/", "", ""},
      {"(\\/[^\\/ ]*)+", "([\\w.-]+\\/)*", "(?:[\\w.-]+\\/)*", "(\\\\[^\\\\]+)*",
       "([^\\/]+\\/?)*", "(?:[^\\/\\0]+\\/)*"},
      {"[\\w.-]+", "[^\\/]*", "\\w+\\.(?:jpe?g|png|gif|txt)",
       "([\\w-]+)(\\.\\w{1,4})?", ""},
      {"\\/?", "\\.(jpe?g|png|gif)", "", ""},
  };
  static const Slots kLogLine = {
      {"(\\d{4})-(\\d{2})-(\\d{2})",
       "\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?",
       "\\[[^\\]]+\\]", "(\\d{1,2}\\/\\w{3}\\/\\d{4}(?::\\d{2}){3} [+-]\\d{4})",
       "((?:\\d{1,3}\\.){3}\\d{1,3}) - - \\[([^\\]]+)\\]", ""},
      {" ", "\\s+", "\\s*", ""},
      {"\\[(ERROR|WARN|INFO|DEBUG)\\]", "(ERROR|WARN(?:ING)?|INFO|DEBUG)",
       "level=(\\w+)", "(?:\\[\\w+\\])?", ""},
      {" ", "\\s+", "\\s*", ""},
      {"(.*)", "([^:]+): (.*)",
       "\"(GET|POST|PUT|DELETE) ([^ \"]+) HTTP\\/1\\.[01]\" (\\d{3}) (\\d+|-)",
       "(\\w+)=(\"[^\"]*\"|\\S+)", "(.+?)(?: after (\\d+)s)?", "(\\w+\\s?)*"},
  };
  // Whole patterns, not slots: number formatting, trimming, markup.
  static const Slots kNumbers = {
      {"\\B(?=(\\d{3})+(?!\\d))", "(\\d)(?=(\\d{3})+(?!\\d))",
       "^([0-9]{1,}s?){14}$", "^([0-9]+s?){3,8}$", "\\s+$", "^\\s+|\\s+$",
       "(\\s*,?)*x", "<[^>]+>", "<script.*src=(s?)*(.+).?(s?)><\\/script>",
       "^[+-]?\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?$",
       "(\\d{3})[-. ]?(\\d{3})[-. ]?(\\d{4})", "\\b(\\w)(\\w*)\\b",
       "^(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)$",
       "#?([a-fA-F0-9]{2})([a-fA-F0-9]{2})([a-fA-F0-9]{2})", "^\\d{5}(-\\d{4})?$",
       "^(\\w+\\s?)*$", "(\\d+)(?:,(\\d+))*", "\\s*,\\s*", "^(\\d+\\s?)+$",
       // Led by a repeat of one class: matches begin after its other bytes.
       ".*=.*", "(.+)@(\\w+)", "(.*?):\\s*(.*)", ".*\\b(\\d+)$", "[^,]*,",
       "https?:\\/\\/(?:www\\.)?vimeo.com\\/(?:channels\\/(?:\\w+\\/)?|groups\\/"
       "([^\\/]*)\\/videos\\/|album\\/(\\d+)\\/video\\/|)(\\d+)(?:$|\\/|\\?)*"}};
  static const Slots* const kSlots[] = {&kUrl, &kEmail, &kPath, &kLogLine,
                                        &kNumbers};
  return *kSlots[static_cast<int>(domain)];
}

std::string RealisticPattern(Random* random, Domain domain) {
  const Slots& slots = SlotsOf(domain);
  std::vector<std::string> parts;
  for (const auto& slot : slots) parts.push_back(random->Of(slot));
  // Patterns are made optional or repeated as wholes or in parts: the
  // nested quantifiers where backtracking explodes.
  if (domain != Domain::kNumbers && random->Chance(35)) {
    std::string& part = parts[random->Below(static_cast<int>(parts.size()))];
    if (!part.empty()) {
      static const char* const kWraps[][2] = {
          {"(?:", ")?"}, {"(", ")*"}, {"(", ")+"}, {"(", "){1,3}"},
          {"(", ")?"},   {"(?:", ")*"}};
      const auto& wrap = random->Of(kWraps);
      part = wrap[0] + part + wrap[1];
    }
  }
  std::string pattern;
  if (domain != Domain::kNumbers && random->Chance(45)) pattern += '^';
  for (const std::string& part : parts) pattern += part;
  if (domain != Domain::kNumbers && random->Chance(45)) pattern += '$';
  // Now and then an alternation of two checks, as a pattern that accepts
  // either form.
  if (random->Chance(8)) {
    pattern += '|';
    pattern += random->Of(SlotsOf(domain).back());
  }
  return pattern;
}

// A text of the domain's kind: well-formed, or near misses of it.
std::string RealisticText(Random* random, Domain domain, bool high_bytes) {
  static const char* const kUrls[] = {
      "http://example.com", "https://www.example.com/path/to/file.html?q=1&r=two",
      "ftp://files.example.org/pub/", "http://192.168.0.1:8080/",
      "https://sub.example.co.uk/a b/c#frag", "www.example.com",
      "https://vimeo.com/channels/staff/123456", "https://vimeo.com/album/42/video/7",
      "http://localhost/%7Euser/", "htp:/broken..url//", "HTTPS://EXAMPLE.COM/X"};
  static const char* const kEmails[] = {
      "john.doe@example.com", "first_last+tag@mail.example.org", "a@b.co",
      "x..y@ex-ample.co.uk", "no-at-sign.example.com", "two@@example.com",
      "user@localhost", "me@1.2.3.4", "dots.@.com", "Mixed.Case@Example.ORG"};
  static const char* const kPaths[] = {
      "/usr/local/bin/tool", "/home/user/file.txt", "C:\\Windows\\System32\\drivers",
      "../a/./b/", "~/docs/report.pdf", "/tmp//x", "relative/path/image.jpeg",
      "/var/log/syslog.1", "/", "photo.PNG", "/a b/c d/"};
  static const char* const kLogLines[] = {
      "2024-06-01 12:34:56.789 [ERROR] db: timeout after 30s",
      "2024-06-01T08:00:00 INFO started",
      "127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /apache_pb.gif HTTP/1.0\" 200 2326",
      "level=info msg=\"started\" port=8080", "[WARN] disk 91% full",
      "2024-13-45 99:99:99 WARNING: odd clock", "ERROR: x", "key=value other=\"a b\""};
  static const char* const kNumbers[] = {
      "1234567 89 1000000", "7654144501663833068929a", "a, a, a, a,",
      "<script src=x.js></script>", "<b>bold</b> text", "  padded  ",
      "255.255.255.0", "#ff00AA", "12345-6789", "+1.5e-3", "555-123-4567",
      "1,2,3", "The quick brown fox jumps over the lazy dog."};
  static const char* const kSeparators[] = {" ", ", ", "\n", "\t", "; "};

  auto sample = [&](Domain d) -> std::string {
    switch (d) {
      case Domain::kUrl:
        return random->Of(kUrls);
      case Domain::kEmail:
        return random->Of(kEmails);
      case Domain::kPath:
        return random->Of(kPaths);
      case Domain::kLogLine:
        return random->Of(kLogLines);
      default:
        return random->Of(kNumbers);
    }
  };
  // Mostly the pattern's own kind; sometimes another's.
  const Domain from = random->Chance(80)
                          ? domain
                          : static_cast<Domain>(random->Below(
                                static_cast<int>(Domain::kCount)));
  std::string text = sample(from);
  if (random->Chance(15)) {
    text += random->Of(kSeparators) + sample(from);
  }
  // Near misses: a few bytes deleted, doubled or replaced, or a cut.
  static const char kReplacements[] = "./ -@:a0_?#\\";
  const int edits = random->Weighted({45, 30, 15, 10});
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = random->Below(static_cast<int>(text.size()));
    switch (random->Below(4)) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, text[at]);
        break;
      case 2:
        text[at] = kReplacements[random->Below(sizeof kReplacements - 1)];
        break;
      default:
        text.resize(at);
        break;
    }
  }
  if (high_bytes) {
    for (char& c : text) {
      if (random->Chance(12)) c = HighByte(random);
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// Alternations of literals (stop-word lists, keywords) and prose for them.

// Words of such lists, with entries that are prefixes of others, escapes,
// an empty one and, outside "C", Latin-1 letters (as escapes: the pattern
// travels in a JSON configuration, which must be UTF-8).
const char* const kListWords[] = {
    "the", "a", "an", "and", "ant", "or", "of", "to", "in", "for", "with",
    "at", "is", "it", "GET", "POST", "PUT", "ERROR", "WARN", "colour", "col",
    "\\.", "\\$", "x", "_", "9", ""};
const char* const kHighListWords[] = {"\\xe4", "\\xc4rger", "stra\\xdfe",
                                      "\\xe9t\\xe9", "\\xd6l"};

// An alternation of list words (literal_alternation.h), with \b, \B, ^ or
// $ around the group or single alternatives; an extension of an earlier
// word adds a plural's or a verb's ending.
std::string WordListPattern(Random* random, bool high_bytes) {
  static const char* const kAssertions[] = {"", "", "\\b", "\\b", "\\b",
                                            "\\B", "^", "$"};
  return fg::testing_support::DrawLiteralAlternation(
             [random](int n) { return random->Below(n); },
             [random, high_bytes] {
               return fg::testing_support::PiecesOf(
                   high_bytes && random->Chance(20) ? random->Of(kHighListWords)
                                                    : random->Of(kListWords));
             },
             [random] {
               const char ending = random->Of({'d', 's', 't', 'a'});
               return fg::testing_support::LiteralPiece{std::string(1, ending),
                                                        ending};
             },
             [random] { return std::string(random->Of(kAssertions)); })
      .pattern;
}

// Prose made of list words and words that start or end like them, in mixed
// case, with punctuation.
std::string WordListText(Random* random, bool high_bytes) {
  static const char* const kWords[] = {
      "the",  "The",  "THE",  "then",  "a",     "A",     "an",   "and",
      "ant",  "Andes", "or",  "order", "of",    "offer", "to",   "into",
      "in",   "for",  "with", "without", "GET", "get",   "POST", "colour",
      "COLOR", "x",   "_x",   "9",     "x9",    "it's",  "is",   "at"};
  static const char* const kHighWords[] = {"\xe4", "\xc4", "\xc4rger",
                                           "stra\xdf" "e", "\xe9t\xe9",
                                           "\xd6l", "\xf6l"};
  static const char* const kSeparators[] = {" ", " ", " ", ", ", ". ", "-",
                                            "\n", "", "$", "..."};
  std::string text;
  const int words = random->Below(12);
  for (int i = 0; i < words; ++i) {
    if (i > 0 || random->Chance(20)) text += random->Of(kSeparators);
    text += high_bytes && random->Chance(20) ? random->Of(kHighWords)
                                             : random->Of(kWords);
  }
  if (random->Chance(20)) text += random->Of(kSeparators);
  return text;
}

// ---------------------------------------------------------------------------
// Texts and formats for the whole grammar.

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

std::string GenerateText(Random* random, bool high_bytes) {
  static const char kAlphabet[] = "aaaabbbcABC01_- \n\r\x80\xe9\xff";
  const int alphabet_size = sizeof kAlphabet - 1;
  // Lengths: weight, shortest, how many more.
  static const struct {
    int weight;
    int shortest;
    int spread;
  } kLengths[] = {{5, 0, 1}, {50, 1, 8}, {35, 9, 12}, {10, 21, 20}};
  int weights[std::size(kLengths)];
  for (std::size_t i = 0; i < std::size(kLengths); ++i) {
    weights[i] = kLengths[i].weight;
  }
  const auto& band = kLengths[random->Weighted(weights, std::size(kLengths))];
  const int length = band.shortest + (band.spread > 1
                                          ? random->Below(band.spread)
                                          : 0);
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (random->Chance(3)) {
      text += '\0';
    } else if (high_bytes && random->Chance(25)) {
      text += HighByte(random);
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

// Where the child is, for the watchdog to tell a hanging reference from a
// hanging library.
enum Phase : int { kReference, kLibrary, kConfirming };

// Counters of a run, kept in memory shared with the child processes that
// do the work, so that a child killed for hanging loses nothing.
struct Stats {
  static constexpr int kMaxReasons = 32;

  std::uint64_t patterns = 0;
  std::uint64_t realistic = 0;  // drawn from the patterns people write
  std::uint64_t word_lists = 0;  // alternations of literals
  std::uint64_t valid = 0;      // std::regex compiled them
  std::uint64_t on_pcre2 = 0;   // and the translator accepted them
  std::uint64_t comparisons = 0;
  std::uint64_t realistic_comparisons = 0;
  std::uint64_t word_list_comparisons = 0;
  std::uint64_t pcre2_comparisons = 0;
  std::uint64_t re2_comparisons = 0;  // rows the engine rewrote on RE2
  std::uint64_t start_optimised = 0;  // PCRE2 patterns searched optimised
  std::uint64_t start_optimised_comparisons = 0;
  // Comparisons of patterns whose engine skips starts by a required
  // literal, and of those where it tries only the starts it names.
  std::uint64_t literal_comparisons = 0;
  std::uint64_t literal_starts_comparisons = 0;
  std::uint64_t operator_comparisons = 0;
  // Comparisons on long texts, and long texts the reference did not
  // answer within a second (not compared).
  std::uint64_t long_comparisons = 0;
  std::uint64_t long_references_skipped = 0;
  std::uint64_t differences = 0;
  // Refusals that are differences: std::regex_replace answers in time.
  std::uint64_t unconfirmed_limits = 0;
  // Refusals where std::regex_replace is slower than a second, or
  // overflows the stack.
  std::uint64_t confirmed_slow = 0;
  std::uint64_t confirmed_overflow = 0;
  std::uint64_t reference_hangs = 0;
  std::uint64_t reference_overflows = 0;
  std::uint64_t library_hangs = 0;
  std::uint64_t reported = 0;
  // The child's position: the pattern it works on, a counter bumped at
  // every step and what it is running.
  std::uint64_t current_pattern = 0;
  std::uint64_t progress = 0;
  int phase = kReference;
  char reasons[kMaxReasons][64] = {};
  std::uint64_t reason_counts[kMaxReasons] = {};

  void Enter(Phase next) {
    phase = next;
    ++progress;
  }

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

// What plain std::regex_replace does with a case the library refused.
enum class Reference { kAnswers, kSlow, kOverflows, kFails };

const char* ReferenceName(Reference r) {
  switch (r) {
    case Reference::kAnswers:
      return "answers within a second";
    case Reference::kSlow:
      return "takes over a second";
    case Reference::kOverflows:
      return "overflows the stack";
    default:
      return "could not be run";
  }
}

// Texts longer than this are rewritten by the reference in a child, under
// JudgeReference's one-second alarm; a share of the patterns get one.
constexpr std::size_t kReferenceInChildAbove = 1000;

struct ReferenceCase {
  const std::regex* regex;
  const std::string* text;
  const std::string* format;
  int result_fd = -1;  // where the result goes, when it is wanted
};

// The judging child's exit status when the reference overflows its stack.
// Said by a handler of its own, on a stack of its own, as sanitizers turn a
// fault into an ordinary exit.
constexpr int kOverflowExit = 86;

[[noreturn]] void ExitOnOverflow(int) { _exit(kOverflowExit); }

// The judging child's thread: the reference on the case, with faults (a
// stack overflow) reported as kOverflowExit.
void* RunReferenceCase(void* arg) {
  static char signal_stack[1 << 16];
  stack_t alternate = {};
  alternate.ss_sp = signal_stack;
  alternate.ss_size = sizeof signal_stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction on_fault = {};
  on_fault.sa_handler = ExitOnOverflow;
  on_fault.sa_flags = SA_ONSTACK;
  sigaction(SIGSEGV, &on_fault, nullptr);
  sigaction(SIGBUS, &on_fault, nullptr);
  const ReferenceCase& c = *static_cast<ReferenceCase*>(arg);
  try {
    const std::string result = std::regex_replace(*c.text, *c.regex, *c.format);
    for (std::size_t done = 0; c.result_fd >= 0 && done < result.size();) {
      const ssize_t n =
          write(c.result_fd, result.data() + done, result.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
  } catch (const std::regex_error&) {
    _exit(4);  // a limit error of the reference: no result to compare
  }
  // The child ends here rather than at the thread's end: a thread that
  // exits with its own alternate signal stack trips sanitizers' cleanup.
  _exit(0);
}

// Runs std::regex_replace on the case in a child process, on a thread whose
// stack is as large as the calling thread's (the one the library judged),
// under a one-second alarm.
// With `result`, the reference's result is read back into it (meaningful
// when it answers).
Reference JudgeReference(const std::regex& regex, const std::string& text,
                         const std::string& format,
                         std::string* result = nullptr) {
  std::size_t stack_size = std::size_t{8} << 20;
  pthread_attr_t self;
  if (pthread_getattr_np(pthread_self(), &self) == 0) {
    pthread_attr_getstacksize(&self, &stack_size);
    pthread_attr_destroy(&self);
  }
  std::fflush(stdout);
  int pipe_fds[2] = {-1, -1};
  if (result != nullptr && pipe(pipe_fds) != 0) return Reference::kFails;
  const pid_t child = fork();
  if (child < 0) return Reference::kFails;
  if (child == 0) {
    alarm(1);
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    ReferenceCase c{&regex, &text, &format, pipe_fds[1]};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size);
    pthread_t worker;
    if (pthread_create(&worker, &attr, RunReferenceCase, &c) != 0) _exit(3);
    pthread_join(worker, nullptr);
    _exit(0);
  }
  if (result != nullptr) {
    // Read before waiting: the child blocks on a full pipe.
    close(pipe_fds[1]);
    result->clear();
    char buffer[1 << 16];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0) break;
      result->append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return Reference::kFails;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Reference::kAnswers;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return Reference::kSlow;
  }
  if ((WIFEXITED(status) && WEXITSTATUS(status) == kOverflowExit) ||
      (WIFSIGNALED(status) &&
       (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS))) {
    return Reference::kOverflows;
  }
  return Reference::kFails;
}

bool IsLimitError(const std::regex_error& e) {
  return e.code() == std::regex_constants::error_complexity ||
         e.code() == std::regex_constants::error_stack;
}

// One pattern's comparisons, with what a report names.
class PatternRun {
 public:
  PatternRun(const Options& options, std::uint64_t index, Stats* stats)
      : options_(options), index_(index), stats_(*stats) {}

  void Run();

 private:
  bool Report() {
    return ++stats_.reported <=
           static_cast<std::uint64_t>(options_.max_failures);
  }
  std::string Replay() const {
    std::string replay = "replay: regex_replace_fuzz";
    if (!options_.locale.empty()) replay += " --locale=" + options_.locale;
    if (options_.stack_bytes != Options().stack_bytes) {
      replay += " --stack-mib=" + std::to_string(options_.stack_bytes >> 20);
    }
    if (options_.re2_every_row) {
      replay += " --re2-every-row";
      if (options_.re2_after_limit > 0) {
        replay += "=" + std::to_string(options_.re2_after_limit);
      }
    }
    if (options_.long_text_percent != Options().long_text_percent) {
      replay += " --long-texts=" + std::to_string(options_.long_text_percent);
    }
    if (!options_.patterns_file.empty()) {
      replay += " --patterns-file=" + options_.patterns_file;
    }
    return replay + " --seed=" + std::to_string(options_.seed) +
           " --first=" + std::to_string(index_) + " --patterns=1" +
           " --texts=" + std::to_string(options_.texts) +
           " --formats=" + std::to_string(options_.formats) + " --verbose";
  }
  // Judges a refusal of the library ("engine" or "operator"): a difference
  // unless the reference is slow or overflows on the case too. The verdict
  // is kept for the case at hand only.
  void JudgeRefusal(const char* who, const std::regex_error& e,
                    const std::regex& regex, const std::string& text,
                    const std::string& format, const std::string& description,
                    const InternalEngine& engine);
  void CompareCase(const std::regex& regex, const InternalEngine& engine,
                   fg::RegexReplace* op, const std::string& text,
                   const std::string& format, bool realistic,
                   bool word_list);

  const Options& options_;
  const std::uint64_t index_;
  Stats& stats_;
  std::string pattern_;
  bool icase_ = false;
  // The reference's verdict on the case being compared, if judged.
  bool judged_ = false;
  Reference verdict_ = Reference::kAnswers;
};

void PatternRun::JudgeRefusal(const char* who, const std::regex_error& e,
                              const std::regex& regex, const std::string& text,
                              const std::string& format,
                              const std::string& description,
                              const InternalEngine& engine) {
  if (!IsLimitError(e)) {
    ++stats_.differences;
    if (Report()) {
      std::printf("ERROR DIFF (%s) %s: %s\n  %s\n", who, description.c_str(),
                  e.what(), Replay().c_str());
    }
    return;
  }
  if (!judged_) {
    stats_.Enter(kConfirming);
    verdict_ = JudgeReference(regex, text, format);
    stats_.Enter(kLibrary);
    judged_ = true;
  }
  if (verdict_ == Reference::kSlow) {
    ++stats_.confirmed_slow;
    return;
  }
  if (verdict_ == Reference::kOverflows) {
    ++stats_.confirmed_overflow;
    return;
  }
  ++stats_.differences;
  ++stats_.unconfirmed_limits;
  if (Report()) {
    std::printf("LIMIT DIFF (%s) %s: %s; std::regex_replace %s (%s)\n  %s\n",
                who, description.c_str(), e.what(), ReferenceName(verdict_),
                engine.on_pcre2()
                    ? ("PCRE2 " + Quote(engine.pcre2_pattern())).c_str()
                    : ("not on PCRE2: " + engine.why_not_pcre2()).c_str(),
                Replay().c_str());
  }
}

void PatternRun::CompareCase(const std::regex& regex,
                             const InternalEngine& engine,
                             fg::RegexReplace* op, const std::string& text,
                             const std::string& format, bool realistic,
                             bool word_list) {
  const std::string description =
      "seed " + std::to_string(options_.seed) + " pattern #" +
      std::to_string(index_) + " " + Quote(pattern_) +
      (icase_ ? " icase" : "") + " text " + Quote(text) + " format " +
      Quote(format) +
      (options_.locale.empty() ? "" : " locale " + options_.locale);
  judged_ = false;
  stats_.Enter(kReference);
  std::string expected;
  if (text.size() > kReferenceInChildAbove) {
    // A long text may take the reference hours, or more stack than it
    // has: it runs in a child, judged as a refusal is.
    verdict_ = JudgeReference(regex, text, format, &expected);
    judged_ = true;
    if (verdict_ != Reference::kAnswers) {
      ++stats_.long_references_skipped;
      return;
    }
  } else {
    try {
      expected = std::regex_replace(text, regex, format);
    } catch (const std::regex_error&) {
      return;
    }
  }
  stats_.Enter(kLibrary);
  ++stats_.comparisons;
  if (text.size() > kReferenceInChildAbove) ++stats_.long_comparisons;
  if (realistic) ++stats_.realistic_comparisons;
  if (word_list) ++stats_.word_list_comparisons;
  if (engine.on_pcre2()) ++stats_.pcre2_comparisons;
  if (engine.on_re2(text.size())) ++stats_.re2_comparisons;
  if (engine.start_optimised()) ++stats_.start_optimised_comparisons;
  if (engine.literal_filtered()) ++stats_.literal_comparisons;
  if (engine.literal_starts()) ++stats_.literal_starts_comparisons;

  try {
    const std::string actual = engine.Rewrite(text, format);
    if (actual != expected) {
      ++stats_.differences;
      if (Report()) {
        std::printf(
            "DIFF %s\n  expected %s\n  actual   %s\n  PCRE2    %s%s\n  %s\n",
            description.c_str(), Quote(expected).c_str(),
            Quote(actual).c_str(), engine.on_re2(text.size()) ? "(RE2) " : "",
            engine.on_pcre2()
                ? Quote(engine.pcre2_pattern()).c_str()
                : ("not on PCRE2: " + engine.why_not_pcre2()).c_str(),
            Replay().c_str());
      }
    }
  } catch (const std::regex_error& e) {
    JudgeRefusal("engine", e, regex, text, format, description, engine);
  }
  if (op == nullptr) return;
  ++stats_.operator_comparisons;
  try {
    const std::string from_operator = OperatorRewrite(op, text);
    if (from_operator != expected) {
      ++stats_.differences;
      if (Report()) {
        std::printf("OPERATOR DIFF %s\n  expected %s\n  actual   %s\n  %s\n",
                    description.c_str(), Quote(expected).c_str(),
                    Quote(from_operator).c_str(), Replay().c_str());
      }
    }
  } catch (const std::regex_error& e) {
    JudgeRefusal("operator", e, regex, text, format, description, engine);
  }
}

// The share of patterns drawn from those people write; the rest come from
// the whole grammar. Apart from both, a share are alternations of literals.
constexpr int kRealisticPercent = 30;
constexpr int kWordListPercent = 10;

void PatternRun::Run() {
  Random random(options_.seed * 0x9E3779B97F4A7C15ull + index_);
  // Drawn apart, so that the whole-grammar patterns stay what they were.
  Random kind(options_.seed * 0xC2B2AE3D27D4EB4Full + index_);
  const bool realistic = kind.Chance(kRealisticPercent);
  const Domain domain =
      static_cast<Domain>(kind.Below(static_cast<int>(Domain::kCount)));
  // Alternations of literals come from a stream of their own, so that the
  // other patterns stay what they were.
  Random lists(options_.seed * 0xD6E8FEB86659FD93ull + index_);
  const bool word_list = lists.Chance(kWordListPercent);
  PatternGenerator generator(&random, options_.high_bytes);
  if (word_list) {
    pattern_ = WordListPattern(&lists, options_.high_bytes);
  } else {
    pattern_ =
        realistic ? RealisticPattern(&kind, domain) : generator.Generate();
  }
  icase_ = random.Chance(30);
  const std::vector<std::pair<std::string, bool>>& from_file =
      options_.file_patterns;
  if (!from_file.empty()) {
    // The drawing above still runs, so that the texts' streams stay where
    // they would be; the pattern is the file's.
    const std::uint64_t count = from_file.size();
    pattern_ = from_file[index_ % count].first;
    icase_ = from_file[index_ % count].second != ((index_ / count) % 2 == 1);
  }
  ++stats_.patterns;
  if (realistic && !word_list) ++stats_.realistic;
  if (word_list) ++stats_.word_lists;

  auto flags =
      std::regex_constants::ECMAScript | std::regex_constants::optimize;
  if (icase_) flags |= std::regex_constants::icase;
  std::regex regex;
  try {
    regex.assign(pattern_, flags);
  } catch (const std::regex_error&) {
    if (options_.verbose) {
      std::printf("#%llu %s%s: std::regex rejects it\n",
                  static_cast<unsigned long long>(index_),
                  Quote(pattern_).c_str(), icase_ ? " icase" : "");
    }
    return;
  }
  const InternalEngine engine(pattern_, icase_, regex,
                              options_.re2_every_row,
                              options_.re2_after_limit);
  if (!engine.valid()) return;  // a count std::regex would wrap around
  ++stats_.valid;
  if (engine.start_optimised()) ++stats_.start_optimised;
  if (engine.on_pcre2()) {
    ++stats_.on_pcre2;
  } else {
    stats_.CountRefusal(engine.why_not_pcre2());
  }
  if (options_.verbose) {
    std::printf("#%llu %s%s -> %s%s\n", static_cast<unsigned long long>(index_),
                Quote(pattern_).c_str(), icase_ ? " icase" : "",
                engine.start_optimised() ? "(start-optimised) " : "",
                engine.on_pcre2() ? Quote(engine.pcre2_pattern()).c_str()
                                  : engine.why_not_pcre2().c_str());
  }

  std::vector<std::string> formats;
  std::vector<std::unique_ptr<fg::RegexReplace>> operators;
  for (int i = 0; i < options_.formats; ++i) {
    formats.push_back(GenerateFormat(&random));
    operators.push_back(ConfigureOperator(pattern_, icase_, formats.back()));
  }
  std::vector<std::string> texts;
  for (int t = 0; t < options_.texts; ++t) {
    if (!from_file.empty()) {
      texts.push_back(kind.Chance(50)
                          ? RealisticText(&kind, domain, options_.high_bytes)
                          : GenerateTextFromPattern(pattern_, &random));
    } else if (word_list && lists.Chance(80)) {
      texts.push_back(WordListText(&lists, options_.high_bytes));
    } else if (realistic && kind.Chance(75)) {
      texts.push_back(RealisticText(&kind, domain, options_.high_bytes));
    } else if (generator.two_letters() && random.Chance(50)) {
      texts.push_back(GenerateTextFromPattern("ab", &random));
    } else {
      texts.push_back(random.Chance(35)
                          ? GenerateTextFromPattern(pattern_, &random)
                          : GenerateText(&random, options_.high_bytes));
    }
  }
  // A share of the patterns also get a long text (1 to 64 KiB) of one of
  // the texts above repeated, now and then altered: the rows where a
  // search that starts at every position would redo the same walk.
  if (!texts.empty() && random.Chance(options_.long_text_percent)) {
    const std::string piece =
        texts[random.Below(static_cast<int>(texts.size()))] +
        (random.Chance(50) ? GenerateTextFromPattern(pattern_, &random) : "");
    const std::size_t size = std::size_t{1024} << random.Below(7);
    std::string long_text;
    while (!piece.empty() && long_text.size() < size) {
      long_text += piece;
      if (random.Chance(2)) {
        long_text += GenerateTextFromPattern(pattern_, &random);
      }
    }
    if (!long_text.empty()) texts.push_back(long_text);
  }
  // Half the patterns also get a text of a few hundred bytes, pieces of
  // the texts above and of the pattern's own characters: on texts of 256
  // bytes and more PCRE2 searches through the literal every match needs
  // even where its own start-of-match optimisations are on.
  if (!texts.empty() && random.Chance(50)) {
    std::string long_text;
    while (long_text.size() < 300) {
      long_text += random.Chance(50)
                       ? GenerateTextFromPattern(pattern_, &random)
                       : texts[random.Below(static_cast<int>(texts.size()))];
    }
    texts.push_back(long_text);
  }
  for (const std::string& text : texts) {
    for (std::size_t f = 0; f < formats.size(); ++f) {
      CompareCase(regex, engine, operators[f].get(), text, formats[f],
                  realistic && !word_list, word_list);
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
    PatternRun(*range.options, i, range.stats).Run();
    std::fflush(stdout);
  }
  return nullptr;
}

// The child's work: patterns [begin, end) on a thread with the stack asked
// for (big by default, as the reference recurses per character).
[[noreturn]] void RunChild(const Options& options, Stats* stats,
                           std::uint64_t begin, std::uint64_t end) {
  Range range{&options, stats, begin, end};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, options.stack_bytes);
  pthread_t worker;
  if (pthread_create(&worker, &attr, RunRange, &range) != 0) std::_Exit(2);
  pthread_join(worker, nullptr);
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs the patterns in a child process. std::regex has no limits of its
// own: a child whose reference makes no progress for kReferenceTimeout
// (longer than the second a reference may take on a case the library must
// answer) is killed, that pattern is counted as a reference hang and the
// rest run in a new child. A child stuck as long in the library is killed
// too, and that is a difference. Returns false when a child failed
// otherwise.
bool RunPatterns(const Options& options, Stats* stats) {
  constexpr auto kReferenceTimeout = std::chrono::milliseconds(1500);
  // The library's budgets end a runaway match within a second per start
  // position; several slow positions of one row still add up.
  constexpr auto kLibraryTimeout = std::chrono::seconds(10);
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
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV &&
            stats->phase == kReference) {
          // The reference overflowed the worker's stack: not comparable.
          ++stats->reference_overflows;
          std::printf("reference overflows the stack on pattern #%llu\n",
                      static_cast<unsigned long long>(stats->current_pattern));
          begin = stats->current_pattern + 1;
          break;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::printf("CRASH at seed %llu pattern #%llu (status %d)%s%s\n",
                      static_cast<unsigned long long>(options.seed),
                      static_cast<unsigned long long>(stats->current_pattern),
                      status, options.locale.empty() ? "" : " locale ",
                      options.locale.c_str());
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
        continue;
      }
      const bool in_library = stats->phase == kLibrary;
      if (now - last_change <= (in_library ? kLibraryTimeout
                                           : std::chrono::milliseconds(
                                                 kReferenceTimeout))) {
        continue;
      }
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      if (in_library) {
        ++stats->library_hangs;
        ++stats->differences;
        std::printf("LIBRARY HANG seed %llu pattern #%llu%s%s\n",
                    static_cast<unsigned long long>(options.seed),
                    static_cast<unsigned long long>(stats->current_pattern),
                    options.locale.empty() ? "" : " locale ",
                    options.locale.c_str());
      } else {
        ++stats->reference_hangs;
        std::printf("reference hangs on pattern #%llu\n",
                    static_cast<unsigned long long>(stats->current_pattern));
      }
      begin = stats->current_pattern + 1;
      break;
    }
  }
  return true;
}

void PrintSummary(const Options& options, const Stats& stats) {
  auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf(
      "%s%spatterns %llu (realistic %llu, alternations of literals %llu), "
      "valid %llu, on PCRE2 %llu (start-optimised %llu); comparisons %llu "
      "(realistic %llu, alternations of literals %llu, PCRE2 %llu, RE2 %llu, "
      "start-optimised %llu, required literal %llu, at its starts %llu, "
      "also through the operator %llu, long texts %llu (%llu more not "
      "answered by the reference within a second)); "
      "differences %llu (refusals where std::regex_replace answers within a "
      "second: %llu); limit errors confirmed by the reference %llu (slower "
      "than a second %llu, stack overflow %llu); reference hangs %llu; "
      "reference overflows %llu; library hangs %llu\n",
      options.locale.empty() ? "" : "locale ", options.locale.empty()
                                                   ? ""
                                                   : (options.locale + ": ").c_str(),
      n(stats.patterns), n(stats.realistic), n(stats.word_lists),
      n(stats.valid), n(stats.on_pcre2), n(stats.start_optimised),
      n(stats.comparisons), n(stats.realistic_comparisons),
      n(stats.word_list_comparisons), n(stats.pcre2_comparisons),
      n(stats.re2_comparisons),
      n(stats.start_optimised_comparisons), n(stats.literal_comparisons),
      n(stats.literal_starts_comparisons), n(stats.operator_comparisons),
      n(stats.long_comparisons), n(stats.long_references_skipped),
      n(stats.differences), n(stats.unconfirmed_limits),
      n(stats.confirmed_slow + stats.confirmed_overflow),
      n(stats.confirmed_slow), n(stats.confirmed_overflow),
      n(stats.reference_hangs), n(stats.reference_overflows),
      n(stats.library_hangs));
  for (int i = 0; i < Stats::kMaxReasons && stats.reasons[i][0] != '\0'; ++i) {
    std::printf("  not on PCRE2: %-56s %llu\n", stats.reasons[i],
                n(stats.reason_counts[i]));
  }
}

bool ParseFlag(const char* arg, const char* name, std::uint64_t* value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  *value = std::strtoull(arg + length + 1, nullptr, 10);
  return true;
}

std::vector<std::string> ParseLocales(const std::string& list) {
  if (list == "all") return {std::begin(kAllLocales), std::end(kAllLocales)};
  std::vector<std::string> locales;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    locales.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return locales;
    start = comma + 1;
  }
}

// Reads lines of name, flags and pattern separated by tabs; false (with a
// message) when the file cannot be read or holds no pattern.
bool ReadPatternsFile(const std::string& path,
                      std::vector<std::pair<std::string, bool>>* patterns) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first_tab = line.find('\t');
    const std::size_t second_tab = first_tab == std::string::npos
                                       ? first_tab
                                       : line.find('\t', first_tab + 1);
    if (second_tab == std::string::npos) continue;
    const std::string flags =
        line.substr(first_tab + 1, second_tab - first_tab - 1);
    patterns->emplace_back(line.substr(second_tab + 1),
                           flags.find('i') != std::string::npos);
  }
  if (patterns->empty()) {
    std::fprintf(stderr, "no patterns read from %s\n", path.c_str());
    return false;
  }
  return true;
}

// Sets the global locale of a run; false (with a message) when the system
// lacks it.
bool UseLocale(const std::string& name) {
  try {
    std::locale::global(std::locale(name));
    return true;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr,
                 "locale %s is not available (%s); scripts/install-deps.sh "
                 "generates it\n",
                 name.c_str(), e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that a child killed for hanging has said all it found.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::uint64_t value;
    if (std::strncmp(argv[i], "--locale=", 9) == 0) {
      options.locales = ParseLocales(argv[i] + 9);
    } else if (ParseFlag(argv[i], "--seed", &value)) {
      options.seed = value;
    } else if (ParseFlag(argv[i], "--first", &value)) {
      options.first = value;
    } else if (ParseFlag(argv[i], "--patterns", &value)) {
      options.patterns = value;
    } else if (ParseFlag(argv[i], "--texts", &value)) {
      options.texts = static_cast<int>(value);
    } else if (ParseFlag(argv[i], "--formats", &value)) {
      options.formats = static_cast<int>(value);
    } else if (ParseFlag(argv[i], "--stack-mib", &value)) {
      options.stack_bytes = static_cast<std::size_t>(value) << 20;
    } else if (ParseFlag(argv[i], "--long-texts", &value)) {
      options.long_text_percent = static_cast<int>(value);
    } else if (ParseFlag(argv[i], "--max-failures", &value)) {
      options.max_failures = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--re2-every-row") == 0) {
      options.re2_every_row = true;
    } else if (ParseFlag(argv[i], "--re2-every-row", &value)) {
      options.re2_every_row = true;
      options.re2_after_limit = static_cast<std::uint32_t>(value);
    } else if (std::strncmp(argv[i], "--patterns-file=", 16) == 0) {
      options.patterns_file = argv[i] + 16;
      if (!ReadPatternsFile(options.patterns_file, &options.file_patterns)) {
        return 2;
      }
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      options.verbose = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // Without --locale, one run under the process's default locale.
  std::vector<std::string> runs = options.locales;
  if (runs.empty()) runs.push_back("");

  bool clean = true;
  for (const std::string& locale : runs) {
    if (!locale.empty() && !UseLocale(locale)) return 2;
    options.locale = locale;
    options.high_bytes = !locale.empty() && !IsClassicLocale(locale);
    void* shared = mmap(nullptr, sizeof(Stats), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 2;
    Stats& stats = *new (shared) Stats;
    if (!RunPatterns(options, &stats)) return 1;
    PrintSummary(options, stats);
    clean = clean && stats.differences == 0;
    munmap(shared, sizeof(Stats));
  }
  return clean ? 0 : 1;
}
