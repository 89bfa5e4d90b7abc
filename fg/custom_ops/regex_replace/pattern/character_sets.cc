#include "fg/custom_ops/regex_replace/pattern/character_sets.h"

#include <algorithm>
#include <locale>

namespace fg {
namespace regex_replace_internal {
namespace {

template <typename Predicate>
ByteSet BytesWhere(Predicate matches) {
  ByteSet set;
  for (unsigned b = 0; b < 256; ++b) {
    if (matches(static_cast<char>(b))) set.Add(static_cast<unsigned char>(b));
  }
  return set;
}

const std::ctype<char>& Ctype(const std::regex_traits<char>& traits) {
  return std::use_facet<std::ctype<char>>(traits.getloc());
}

}  // namespace

char CharacterSets::Translate(char c) const {
  return icase_ ? traits_.translate_nocase(c) : c;
}

ByteSet CharacterSets::Literal(char c) const {
  const char wanted = Translate(c);
  return BytesWhere([&](char b) { return Translate(b) == wanted; });
}

ByteSet CharacterSets::AnyButNewline() const {
  const char newline = Translate('\n');
  const char carriage_return = Translate('\r');
  return BytesWhere([&](char b) {
    const char t = Translate(b);
    return t != newline && t != carriage_return;
  });
}

ByteSet CharacterSets::QuotedClass(char letter) const {
  // Outside brackets libstdc++ builds a bracket matcher that is
  // non-matching for the upper-case letters and adds the class unnegated.
  BracketSet bracket(*this, Ctype(traits_).is(std::ctype_base::upper, letter));
  bracket.AddCharacterClass(std::string(1, letter), false);
  return bracket.Build();
}

ByteSet CharacterSets::WordCharacters() const {
  const char w = 'w';
  const auto mask = traits_.lookup_classname(&w, &w + 1);
  return BytesWhere([&](char b) { return traits_.isctype(b, mask); });
}

void BracketSet::AddChar(char c) {
  chars_.push_back(sets_.icase() ? sets_.traits().translate_nocase(c) : c);
}

bool BracketSet::AddCollatingElement(const std::string& name,
                                     std::string* element) {
  *element = sets_.traits().lookup_collatename(name.begin(), name.end());
  if (element->empty()) return false;
  AddChar((*element)[0]);
  return true;
}

bool BracketSet::AddEquivalenceClass(const std::string& name) {
  std::string element =
      sets_.traits().lookup_collatename(name.begin(), name.end());
  if (element.empty()) return false;
  equivalence_keys_.push_back(
      sets_.traits().transform_primary(element.begin(), element.end()));
  return true;
}

bool BracketSet::AddCharacterClass(const std::string& name, bool negated) {
  const auto mask =
      sets_.traits().lookup_classname(name.begin(), name.end(), sets_.icase());
  if (mask == std::regex_traits<char>::char_class_type()) return false;
  if (negated) {
    negated_classes_.push_back(mask);
  } else {
    classes_ |= mask;
  }
  return true;
}

bool BracketSet::AddRange(char first, char last) {
  // Plain char comparison, signed on this platform, as libstdc++ has it.
  if (first > last) return false;
  ranges_.emplace_back(first, last);
  return true;
}

bool BracketSet::InRange(char first, char last, char c) const {
  if (!sets_.icase()) return first <= c && c <= last;
  const auto& ctype = Ctype(sets_.traits());
  const char lower = ctype.tolower(c);
  const char upper = ctype.toupper(c);
  return (first <= lower && lower <= last) || (first <= upper && upper <= last);
}

bool BracketSet::Matches(char c) const {
  const std::regex_traits<char>& traits = sets_.traits();
  const char translated = sets_.icase() ? traits.translate_nocase(c) : c;
  if (std::find(chars_.begin(), chars_.end(), translated) != chars_.end()) {
    return true;
  }
  for (const auto& range : ranges_) {
    if (InRange(range.first, range.second, c)) return true;
  }
  if (traits.isctype(c, classes_)) return true;
  if (!equivalence_keys_.empty()) {
    const std::string key = traits.transform_primary(&c, &c + 1);
    if (std::find(equivalence_keys_.begin(), equivalence_keys_.end(), key) !=
        equivalence_keys_.end()) {
      return true;
    }
  }
  for (const auto& mask : negated_classes_) {
    if (!traits.isctype(c, mask)) return true;
  }
  return false;
}

ByteSet BracketSet::Build() const {
  return BytesWhere([&](char c) { return Matches(c) != non_matching_; });
}

}  // namespace regex_replace_internal
}  // namespace fg
