// Random (pattern, icase, format, text) cases for comparing the dedicated
// rewrite loops with std::regex_replace. Patterns are weighted toward the shapes the
// loops accept (literals, one repeated class, anchored forms, trims,
// alternations of literals, sequences that spell out into literals), with a
// share of near misses that must be refused. Texts are short, over a small
// alphabet seeded with the bytes the pattern names, plus white space, line
// ends, upper case, NUL and bytes at or above 0x80; a few run to hundreds of
// bytes.
#ifndef TESTS_ENGINES_LOOPS_CASE_GENERATOR_H_
#define TESTS_ENGINES_LOOPS_CASE_GENERATOR_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace loops_test {

struct GeneratedPattern {
  std::string pattern;
  bool icase = false;
  std::string text_bytes;  // bytes worth putting into texts for this pattern
  std::string literal;     // a text the pattern's literal part may match
  // For patterns of finitely many literals: texts some of them may match.
  std::vector<std::string> alternatives;
};

class CaseGenerator {
 public:
  // With high_bytes (for runs outside the "C" locale), texts draw bytes at
  // or above 0x80 often, Latin-1 letters among them.
  explicit CaseGenerator(uint64_t seed, bool high_bytes = false)
      : rng_(seed), high_bytes_(high_bytes) {}

  GeneratedPattern NextPattern();
  std::string NextFormat();
  std::string NextText(const GeneratedPattern& pattern);

 private:
  int Uniform(int lo, int hi) {  // inclusive
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }
  char Pick(const std::string& from) {
    return from[static_cast<size_t>(Uniform(0, int(from.size()) - 1))];
  }

  std::string LiteralAtom(GeneratedPattern* out);
  std::string BracketItem(GeneratedPattern* out);
  std::string ClassAtom(GeneratedPattern* out);
  std::string Quantifier();
  std::string Branch(GeneratedPattern* out, bool anchored);
  std::string Trim(GeneratedPattern* out);
  std::string NearMiss(GeneratedPattern* out);
  std::string LiteralSet(GeneratedPattern* out);
  std::string LiteralSequence(GeneratedPattern* out);
  std::string Assertions();
  std::string Word(const GeneratedPattern& pattern);

  std::mt19937_64 rng_;
  bool high_bytes_ = false;
};

}  // namespace loops_test

#endif  // TESTS_ENGINES_LOOPS_CASE_GENERATOR_H_
