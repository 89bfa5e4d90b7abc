// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// The byte sets that libstdc++'s matchers accept, computed byte by byte with
// the same std::regex_traits<char> calls its _CharMatcher, _AnyMatcher and
// _BracketMatcher make (bits/regex_compiler.h), case folding included. A set
// built here matches a byte exactly when std::regex's matcher would.
//
// Those calls look the locale's ctype facet up afresh each time, which
// costs more than std::regex's whole compilation of a short pattern when
// made for all 256 bytes of every item: the facet is looked up once per
// CharacterSets, each class's bytes once per mask, and the case folding
// (both ways, for ranges) once per byte, and the sets are built from those
// with the same tests.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_CHARACTER_SETS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_CHARACTER_SETS_H_

#include <array>
#include <locale>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class CharacterSets {
 public:
  using ClassMask = std::regex_traits<char>::char_class_type;

  // `traits` (imbued with the regex's locale) must outlive this object.
  CharacterSets(const std::regex_traits<char>& traits, bool icase);

  // An ordinary character outside brackets.
  ByteSet Literal(char c) const;
  // The ECMAScript '.': anything but '\n' and '\r' (after case folding).
  ByteSet AnyButNewline() const;
  // \d \D \s \S \w \W outside brackets.
  ByteSet QuotedClass(char letter) const;
  // libstdc++'s word characters, which \b and \B test.
  ByteSet WordCharacters() const;

  bool icase() const { return icase_; }
  const std::regex_traits<char>& traits() const { return traits_; }
  const std::ctype<char>& ctype() const { return ctype_; }
  // traits().translate_nocase(c) under icase, c otherwise.
  char Translate(char c) const {
    return icase_ ? static_cast<char>(folded_[static_cast<unsigned char>(c)])
                  : c;
  }
  // The facet's toupper(c), looked up once per byte for all ranges of the
  // pattern's brackets; meaningful under icase only.
  char Raise(char c) const;
  // The bytes where traits().isctype(byte, mask) holds; empty for the empty
  // mask.
  ByteSet ClassBytes(ClassMask mask) const;

 private:
  const std::regex_traits<char>& traits_;
  const std::ctype<char>& ctype_;
  bool icase_;
  // Under icase, translate_nocase of every byte.
  std::array<unsigned char, 256> folded_{};
  // ... and toupper of every byte, on the first range that asks.
  mutable std::array<unsigned char, 256> raised_{};
  mutable bool raised_known_ = false;
  // The masks asked for so far and their bytes: a pattern names few.
  mutable std::vector<std::pair<ClassMask, ByteSet>> classes_;
};

// Collects the items of one bracket expression the way _BracketMatcher does;
// each Add* returns false where std::regex would throw.
class BracketSet {
 public:
  BracketSet(const CharacterSets& sets, bool non_matching)
      : sets_(sets), non_matching_(non_matching) {}

  void AddChar(char c);
  bool AddCollatingElement(const std::string& name, std::string* element);
  bool AddEquivalenceClass(const std::string& name);
  bool AddCharacterClass(const std::string& name, bool negated);
  bool AddRange(char first, char last);

  ByteSet Build() const;

 private:
  bool InRange(char first, char last, char c) const;

  const CharacterSets& sets_;
  bool non_matching_;
  std::vector<char> chars_;
  std::vector<std::pair<char, char>> ranges_;
  CharacterSets::ClassMask classes_{};
  std::vector<CharacterSets::ClassMask> negated_classes_;
  std::vector<std::string> equivalence_keys_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_CHARACTER_SETS_H_
