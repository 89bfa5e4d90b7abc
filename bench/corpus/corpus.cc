/*
 * Generates benchmark texts that come out identical on every run. Each generator seeds a
 * splitmix64 Rng with its own fixed constant and draws every choice from it; EnglishProse and
 * WordAlternation also depend on the system word list. The prose generators build sentences word
 * by word and pass them to Wrapper, which breaks lines at a byte budget and ends paragraphs with a
 * blank line. Every generator checks the size only between whole paragraphs, lines, rows or files,
 * so its output can run past `bytes` by up to one such unit. LongRows re-joins the output of
 * Lines.
 */
#include "bench/corpus/corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench_corpus {
namespace {

// splitmix64: a fixed sequence for a fixed seed, whatever the library's
// <random> distributions do on another version.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state steps by a fixed odd constant, wrapping mod 2^64, and two xor-shift-multiply
    // rounds then mix it, so consecutive outputs differ in many bits.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::size_t Below(std::size_t n) { return Next() % n; }
  // True with a chance of about 1 in n; like Below, it needs n > 0.
  bool OneIn(std::size_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

// Content words are drawn with a Zipf-like skew (the square of a uniform
// index) so that some recur as in real prose.
template <class Words>
std::string SkewedPick(const Words& words, Rng& rng) {
  // The top 53 bits over 2^53 give u in [0, 1), so the index stays below the size. Squaring
  // favours early entries: u = 0.5 picks the entry a quarter of the way in, and half of all draws
  // fall in the first quarter. `words` must not be empty.
  const double u = static_cast<double>(rng.Next() >> 11) / 9007199254740992.0;
  return words[static_cast<std::size_t>(u * u * std::size(words))];
}

// Appends words to paragraphs wrapped at `columns` bytes per line.
class Wrapper {
 public:
  Wrapper(std::string* out, std::size_t columns)
      : out_(out), columns_(columns) {}
  // A word goes to a new line when the space and the word would pass `columns`. With columns 72
  // and line_ 68, a 4-byte word gives 68 + 1 + 4 = 73 and breaks. A word on an empty line is never
  // broken, so one longer than `columns` sits alone past it. Widths are counted in bytes.
  void Word(const std::string& word) {
    if (line_ > 0 && line_ + 1 + word.size() > columns_) {
      *out_ += '\n';
      line_ = 0;
    }
    if (line_ > 0) {
      *out_ += ' ';
      ++line_;
    }
    *out_ += word;
    line_ += word.size();
  }
  // Ends the current line and adds an empty one, and the next word starts a line without a leading
  // space.
  void EndParagraph() {
    *out_ += "\n\n";
    line_ = 0;
  }

 private:
  std::string* out_;
  std::size_t columns_;
  std::size_t line_ = 0;
};

// If the file cannot be opened, getline fails at once and the list is empty, which callers check.
// Only words of 2 to 12 bytes in lower-case ASCII are kept, which drops proper nouns, apostrophes
// and accented letters.
std::vector<std::string> DictionaryWords() {
  std::ifstream in("/usr/share/dict/words");
  std::vector<std::string> words;
  std::string word;
  while (std::getline(in, word)) {
    if (word.size() < 2 || word.size() > 12) continue;
    if (!std::all_of(word.begin(), word.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; })) {
      continue;
    }
    words.push_back(word);
  }
  return words;
}

std::string Capitalised(std::string word) {
  // Subtracting 32 maps ASCII 'a'..'z' to 'A'..'Z'. Words that already start with a capital, such
  // as the names, are left as they are.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] -= 32;
  return word;
}

}  // namespace

std::string EnglishProse(std::size_t bytes, int colour_every) {
  const std::vector<std::string> words = DictionaryWords();
  if (words.empty()) return "";
  // Repeated entries weight the draw: "the" is the commonest word.
  static const char* const kStop[] = {
      "the", "the", "the", "the", "the", "of", "of", "of", "and", "and",
      "and", "to", "to", "a",   "a",   "in", "in", "for", "with", "or",
      "an",  "is", "was", "that", "it", "he", "his", "as", "at", "by"};
  static const char* const kNames[] = {
      "Sherlock Holmes", "Holmes", "Sherlock", "Watson", "Tom Sawyer",
      "Tom", "Sawyer", "Huckleberry Finn", "Finn", "Mark Twain", "Twain",
      "Becky Thatcher"};
  static const char* const kColour[] = {"colour", "color", "Colour",
                                        "colours", "COLOR", "coloured"};
  // A positive colour_every selects a different seed from zero, so the plain and colour texts are
  // different streams. The colour_every value does not change the seed.
  Rng rng(colour_every > 0 ? 0xC0105 : 0xE9611);
  std::string out;
  Wrapper wrap(&out, 72);
  // Each pass writes a whole paragraph before the size is checked again.
  while (out.size() < bytes) {
    // 3 to 8 sentences per paragraph and 6 to 25 words per sentence.
    const std::size_t sentences = 3 + rng.Below(6);
    for (std::size_t s = 0; s < sentences; ++s) {
      const std::size_t length = 6 + rng.Below(20);
      for (std::size_t i = 0; i < length; ++i) {
        std::string word;
        // The checks consume draws only when reached, so reordering them or changing a probability
        // shifts every later word. With colour_every 0 the && skips the OneIn draw entirely.
        if (colour_every > 0 && rng.OneIn(colour_every)) {
          word = kColour[rng.Below(std::size(kColour))];
        } else if (rng.OneIn(400)) {
          word = kNames[rng.Below(std::size(kNames))];
        } else if (rng.Below(3) == 0) {
          word = kStop[rng.Below(std::size(kStop))];
        } else {
          word = SkewedPick(words, rng);
        }
        if (i == 0) word = Capitalised(word);
        // The last word of a sentence ends with '?' one time in 8 and otherwise '.'. Any other
        // word gets punctuation one time in 9, a ';' in a quarter of those cases and otherwise
        // ','.
        if (i + 1 == length) {
          word += rng.OneIn(8) ? "?" : ".";
        } else if (rng.OneIn(9)) {
          word += rng.OneIn(4) ? ";" : ",";
        }
        wrap.Word(word);
      }
    }
    wrap.EndParagraph();
  }
  return out;
}

std::string RussianProse(std::size_t bytes) {
  static const char* const kStop[] = {
      "и", "и", "и", "в", "в", "не", "на", "что", "он", "с", "как", "а",
      "то", "я", "его", "к", "но", "она", "так", "по", "это", "из", "у",
      "же", "за", "бы", "от", "о", "мы", "был"};
  static const char* const kWords[] = {
      "человек",   "время",     "дело",      "жизнь",     "день",
      "рука",      "работа",    "слово",     "место",     "лицо",
      "друг",      "глаз",      "вопрос",    "дом",       "сторона",
      "страна",    "мир",       "случай",    "голова",    "ребёнок",
      "сила",      "конец",     "вид",       "система",   "часть",
      "город",     "отношение", "женщина",   "деньги",    "земля",
      "машина",    "вода",      "отец",      "проблема",  "час",
      "право",     "нога",      "решение",   "дверь",     "образ",
      "история",   "власть",    "закон",     "война",     "бог",
      "голос",     "тысяча",    "книга",     "возможность", "результат",
      "ночь",      "стол",      "имя",       "область",   "статья",
      "число",     "компания",  "народ",     "жена",      "группа",
      "развитие",  "процесс",   "суд",       "условие",   "средство",
      "начало",    "свет",      "пора",      "путь",      "душа",
      "уровень",   "форма",     "связь",     "минута",    "улица",
      "вечер",     "качество",  "мысль",     "дорога",    "мать",
      "действие",  "месяц",     "государство", "язык",    "любовь",
      "взгляд",    "мама",      "век",       "школа",     "цель",
      "общество",  "деятельность", "организация", "президент", "комната",
      "порядок",   "момент",    "театр",     "письмо",    "утро",
      "помощь",    "ситуация",  "роль",      "рубль",     "смысл",
      "состояние", "квартира",  "орган",     "внимание",  "тело",
      "сказал",    "знать",     "стать",     "видеть",    "хотеть",
      "говорить",  "думать",    "сидел",     "пошёл",     "смотрел",
      "большой",   "новый",     "последний", "русский",   "старый",
      "хороший",   "высокий",   "тёмный",    "тихий",     "странный",
      "немного",   "тогда",     "теперь",    "здесь",     "очень",
      "потом",     "всегда",    "снова",     "вдруг",     "наконец",
      "расследование", "преступление", "улика",  "следствие", "инспектор"};
  static const char* const kNames[] = {
      "Шерлок Холмс", "Джон Уотсон", "Ирен Адлер", "Майкрофт Холмс",
      "профессор Мориарти", "Холмс", "Уотсон", "Лестрейд", "миссис Хадсон"};
  // Unlike EnglishProse, this generator does no capitalisation, asks no questions and uses no
  // semicolons. Sentences run 5 to 19 words, and a name appears about one time in 300.
  Rng rng(0x5EB1);
  std::string out;
  // 72 characters of two bytes each.
  Wrapper wrap(&out, 140);
  while (out.size() < bytes) {
    const std::size_t sentences = 3 + rng.Below(6);
    for (std::size_t s = 0; s < sentences; ++s) {
      const std::size_t length = 5 + rng.Below(15);
      for (std::size_t i = 0; i < length; ++i) {
        std::string word;
        if (rng.OneIn(300)) {
          word = kNames[rng.Below(std::size(kNames))];
        } else if (rng.Below(3) == 0) {
          word = kStop[rng.Below(std::size(kStop))];
        } else {
          word = SkewedPick(kWords, rng);
        }
        if (i + 1 == length) {
          word += ".";
        } else if (rng.OneIn(8)) {
          word += ",";
        }
        wrap.Word(word);
      }
    }
    wrap.EndParagraph();
  }
  return out;
}

std::string Dna(std::size_t bytes) {
  // Both arrays carry a terminating NUL, and Below(4) and Below(11) index only the letters before
  // it.
  static const char kBases[] = "acgt";
  static const char kCodes[] = "BDHKMNRSVWY";
  Rng rng(0xD7A);
  std::string out;
  while (out.size() < bytes) {
    // The size is checked per line of 61 bytes, so bytes = 100 gives 2 lines, which is 122 bytes.
    for (int i = 0; i < 60; ++i) {
      out += rng.OneIn(50) ? kCodes[rng.Below(11)] : kBases[rng.Below(4)];
    }
    out += '\n';
  }
  return out;
}

std::string Logs(std::size_t bytes) {
  static const char* const kComponents[] = {"api", "auth", "db-pool",
                                            "scheduler", "cache", "worker"};
  static const char* const kPaths[] = {"/api/v1/items", "/api/v1/users",
                                       "/login", "/static/app.js",
                                       "/api/v2/orders", "/healthz"};
  static const char* const kUsers[] = {"alice", "bob.smith", "carol_w",
                                       "dave+test", "erin"};
  static const char* const kDomains[] = {"example.com", "mail.example.org",
                                         "corp.example.net"};
  Rng rng(0x106);
  std::string out;
  char line[512];
  // Each line adds 0 to 2 seconds, so the timestamps never go backwards.
  std::uint64_t seconds = 0;
  while (out.size() < bytes) {
    seconds += rng.Below(3);
    const int level = static_cast<int>(rng.Below(100));
    // Out of 100, the levels come out as 80 INFO, 12 WARN, 6 ERROR and 2 DEBUG.
    const char* name = level < 80   ? "INFO"
                       : level < 92 ? "WARN"
                       : level < 98 ? "ERROR"
                                    : "DEBUG";
    // 2419200 is 28 days of seconds, so the month cycles 1 to 12 and the day 1 to 28. For seconds
    // = 90061, the day is 2 and the time is 01:01:01. %-5s pads the level to a fixed width.
    const int n = std::snprintf(
        line, sizeof line,
        "2024-%02d-%02dT%02d:%02d:%02d.%03dZ %-5s [%s-%d] ",
        static_cast<int>(1 + seconds / 2419200 % 12),
        static_cast<int>(1 + seconds / 86400 % 28),
        static_cast<int>(seconds / 3600 % 24),
        static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
        static_cast<int>(rng.Below(1000)), name,
        kComponents[rng.Below(std::size(kComponents))],
        static_cast<int>(rng.Below(8)));
    // Appends the count snprintf returned, not up to a terminator.
    out.append(line, n);
    int m = 0;
    // The four message kinds are equally likely. The request id is the high 32 bits of a draw,
    // printed as 8 zero-padded hex digits, and the job id uses the high 24 bits.
    switch (rng.Below(4)) {
      case 0:
        m = std::snprintf(line, sizeof line,
                          "GET %s/%d %d %dms client=%d.%d.%d.%d req=%08llx",
                          kPaths[rng.Below(std::size(kPaths))],
                          static_cast<int>(rng.Below(100000)),
                          rng.OneIn(10) ? 404 : 200,
                          static_cast<int>(rng.Below(900)),
                          static_cast<int>(10 + rng.Below(200)),
                          static_cast<int>(rng.Below(256)),
                          static_cast<int>(rng.Below(256)),
                          static_cast<int>(rng.Below(256)),
                          static_cast<unsigned long long>(rng.Next() >> 32));
        break;
      case 1:
        m = std::snprintf(line, sizeof line,
                          "user %s@%s logged in from %d.%d.%d.%d",
                          kUsers[rng.Below(std::size(kUsers))],
                          kDomains[rng.Below(std::size(kDomains))],
                          static_cast<int>(10 + rng.Below(200)),
                          static_cast<int>(rng.Below(256)),
                          static_cast<int>(rng.Below(256)),
                          static_cast<int>(rng.Below(256)));
        break;
      case 2:
        m = std::snprintf(line, sizeof line,
                          "connection pool size=%d idle=%d wait=%d.%03ds",
                          static_cast<int>(rng.Below(64)),
                          static_cast<int>(rng.Below(16)),
                          static_cast<int>(rng.Below(5)),
                          static_cast<int>(rng.Below(1000)));
        break;
      default:
        m = std::snprintf(line, sizeof line,
                          "job %llx finished in %d ms, %d rows written to "
                          "/var/lib/app/out/part-%05d.csv",
                          static_cast<unsigned long long>(rng.Next() >> 40),
                          static_cast<int>(rng.Below(100000)),
                          static_cast<int>(rng.Below(1000000)),
                          static_cast<int>(rng.Below(100)));
        break;
    }
    out.append(line, m);
    out += '\n';
  }
  return out;
}

std::string SourceCode(const std::string& root, std::size_t bytes) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  std::error_code error;
  // The error_code overloads end the walk without throwing, so a missing root gives an empty list
  // and an empty result.
  for (fs::recursive_directory_iterator it(root, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".h") {
      paths.push_back(it->path());
    }
  }
  // Sorting makes the concatenation independent of the order in which the directory iteration
  // returns files.
  std::sort(paths.begin(), paths.end());
  std::string out;
  for (const fs::path& path : paths) {
    // Whole files only: the file that crosses `bytes` is appended in full.
    if (out.size() >= bytes) break;
    std::ifstream in(path, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
    // Each file ends with '\n', so the next file starts on its own line.
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  return out;
}

std::string RepeatedRows(const std::string& row, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += row + '\n';
  return out;
}

// Empty lines, such as paragraph gaps, are dropped. A line joins the current row while the row, a
// space and the line fit in row_bytes. With row_bytes 10, the lines "abc", "defg" and "hij" give
// "abc defg\nhij\n", since 8 + 1 + 3 > 10. A line longer than row_bytes becomes a row of its own,
// unsplit.
std::string LongRows(const std::string& text, std::size_t row_bytes) {
  std::string out;
  std::size_t row = 0;
  for (const std::string& line : Lines(text)) {
    if (line.empty()) continue;
    if (row > 0) {
      const bool full = row + 1 + line.size() > row_bytes;
      out += full ? '\n' : ' ';
      row = full ? 0 : row + 1;
    }
    out += line;
    row += line.size();
  }
  // An input with no non-empty line gives an empty result, not a lone '\n'.
  if (!out.empty()) out += '\n';
  return out;
}

std::string WordAlternation(std::size_t count) {
  const std::vector<std::string> words = DictionaryWords();
  std::string out;
  for (std::size_t i = 0; i < count && !words.empty(); ++i) {
    if (i > 0) out += '|';
    // The index i * size / count spreads the picks evenly. With 1000 words and count 4, the picks
    // are entries 0, 250, 500 and 750. If count exceeds the list size, words repeat. A count of 0
    // gives an empty string.
    out += words[i * words.size() / count];
  }
  return out;
}

// A final '\n' adds no empty element, a last line without one is still kept, and inner blank lines
// become empty strings. For example, "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

}  // namespace bench_corpus
