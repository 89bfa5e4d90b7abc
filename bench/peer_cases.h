// The patterns the peer benchmark runs, each on one of its texts: the
// shapes where hosts meet long rows or dense matches (literals and literal
// sets on prose, DNA and logs, anchored patterns, stop-word removal,
// dictionary alternations, captures on logs, and the shapes an automaton
// answers in one pass where a backtracking search walks many paths: nested
// repeats that fail, counted gaps between words, long rows). Shared by the
// benchmark and by engine_choice_report, which names the engine each
// pattern gets.
//
// Replacements are written in ECMAScript's format syntax ($n, $$); the
// benchmark translates them for RE2 (\n). Every pattern is also valid for
// RE2 and PCRE2, though their meanings may differ in corners (e.g. \s, \b
// on non-ASCII bytes): the peers are compared for speed only.
#ifndef BENCH_PEER_CASES_H_
#define BENCH_PEER_CASES_H_

#include <string>

#include "bench/corpus/corpus.h"

namespace bench_peers {

// kARuns: rows of 40 a's; kLogRows: the log lines joined into rows of
// about 10 KB.
enum class Text {
  kEnglish,
  kEnglishColour,
  kRussian,
  kDna,
  kLogs,
  kSource,
  kARuns,
  kLogRows,
};

struct PeerCase {
  const char* name;
  Text text;
  const char* pattern;
  bool icase;
  const char* replacement;
  // std::regex walks exponentially many paths on this case's rows (hours):
  // the benchmark skips it and checks the others against RE2's result.
  bool std_regex_hangs = false;
};

inline const char* TextName(Text text) {
  switch (text) {
    case Text::kEnglish: return "english";
    case Text::kEnglishColour: return "english_colour";
    case Text::kRussian: return "russian";
    case Text::kDna: return "dna";
    case Text::kLogs: return "logs";
    case Text::kSource: return "source";
    case Text::kARuns: return "a_runs";
    case Text::kLogRows: return "log_rows";
  }
  return "?";
}

// In a case's pattern, this stands for an alternation of 2,000 words of
// the word list (bench_corpus::WordAlternation).
inline constexpr char kWordList[] = "@words@";

// The pattern a case runs, its word list spelled out.
inline std::string PatternOf(const PeerCase& c) {
  std::string pattern = c.pattern;
  const std::size_t at = pattern.find(kWordList);
  if (at != std::string::npos) {
    pattern.replace(at, sizeof kWordList - 1,
                    bench_corpus::WordAlternation(2000));
  }
  return pattern;
}

inline const PeerCase kPeerCases[] = {
    // Literals and literal-like classes on prose.
    {"shing", Text::kEnglish, "[a-z]shing", false, "X"},
    {"twain_icase", Text::kEnglish, "Twain", true, "T"},
    {"sherlock_icase", Text::kEnglish, "Sherlock", true, "S"},
    {"sherlock_holmes_icase", Text::kEnglish, "Sherlock Holmes", true, "SH"},
    {"holmes_icase", Text::kEnglish, "Holmes", true, "H"},
    {"huck_saw", Text::kEnglish, "Huck[a-zA-Z]+|Saw[a-zA-Z]+", false, "$&"},
    {"names_before", Text::kEnglish, ".{2,4}(Tom|Sawyer|Huckleberry|Finn)",
     false, "$1"},
    {"ing_words", Text::kEnglish, "\\s[a-zA-Z]{0,12}ing\\s", false, " "},
    {"anchored_word", Text::kEnglish, "^(\\S{8})(\\S)\\b", false, "$1"},
    {"anchored_a_run", Text::kEnglish, "^a{2,5}$", false, "-"},
    // Dense matches: stop-word removal and word normalisation.
    {"stop_words", Text::kEnglish,
     "\\b(?:the|a|an|and|or|of|to|in|for|with)\\b", false, ""},
    {"colour_icase", Text::kEnglishColour, "\\bcolou?r\\b", true, "color"},
    {"dictionary_words", Text::kEnglish,
     "\\b(?:abandon|bicycle|candle|dolphin|engine|fabric|garden|harbor|"
     "island|jungle|kettle|ladder|marble|needle|orange|pepper|quiver|"
     "ribbon|saddle|temple|umbrella|velvet|walnut|yellow|zipper)\\b",
     false, "<w>"},
    {"collapse_space", Text::kEnglish, "\\s+", false, " "},
    // Non-ASCII literals.
    {"russian_names", Text::kRussian,
     "Шерлок Холмс|Джон Уотсон|Ирен Адлер|Майкрофт Холмс|Лестрейд", false,
     "N"},
    {"russian_word", Text::kRussian, "Холмс", false, "H"},
    {"russian_stop_words", Text::kRussian, " (?:и|в|не|на) ", false, " "},
    // DNA.
    {"dna_tha", Text::kDna, "tHa[Nt]", false, "<4>"},
    {"dna_variant", Text::kDna, "agggtaaa|tttaccct", false, "-"},
    {"dna_variant_class", Text::kDna, "[cgt]gggtaaa|tttaccc[acg]", false,
     "-"},
    {"dna_codes", Text::kDna, "[BDHKMNRSVWY]", false, "n"},
    // Logs: captures and short matches.
    {"log_date", Text::kLogs, "(\\d{4})-(\\d{2})-(\\d{2})", false,
     "$3/$2/$1"},
    {"log_ipv4", Text::kLogs,
     "\\b(\\d{1,3})\\.(\\d{1,3})\\.\\d{1,3}\\.\\d{1,3}\\b", false,
     "$1.$2.x.x"},
    {"log_email", Text::kLogs, "[\\w.+-]+@[\\w-]+\\.[\\w.]+", false,
     "<email>"},
    {"log_error", Text::kLogs, "ERROR|FATAL", false, "E"},
    {"log_digits", Text::kLogs, "\\d+", false, "#"},
    // Source code.
    {"code_keywords", Text::kSource,
     "\\b(?:if|else|for|while|return|const|static)\\b", false, "K"},
    {"code_line_comment", Text::kSource, "//.*", false, ""},
    {"code_qualified", Text::kSource, "absl::(\\w+)", false, "$1"},
    {"code_identifier_icase", Text::kSource, "string_view", true, "sv"},
    // Shapes an automaton answers in one pass: nested repeats that fail,
    // greedy runs that give back their bytes, counted gaps, long rows.
    {"nested_a_runs", Text::kARuns, "(a+)*[b-z]", false, "<$1>", true},
    {"equals_split", Text::kLogRows, ".*.*=.*", false, "[$&]"},
    {"anchored_a_run_rows", Text::kLogRows, "^a{2,5}$", false, "-"},
    {"word_list_2000", Text::kEnglish, "(?:@words@)", false, "<w>"},
    {"code_urls", Text::kSource,
     "(https?)://((?:[\\w-]+\\.)+[\\w-]+)((?:/[\\w.%~+-]*)*)", false,
     "<$2>"},
    {"tom_river", Text::kEnglish, "Tom.{10,25}river|river.{10,25}Tom", false,
     "X"},
};

}  // namespace bench_peers

#endif  // BENCH_PEER_CASES_H_
