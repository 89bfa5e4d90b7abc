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

}  // namespace

CharacterSets::CharacterSets(const std::regex_traits<char>& traits,
                             bool icase)
    : traits_(traits),
      ctype_(std::use_facet<std::ctype<char>>(traits.getloc())),
      icase_(icase) {
  if (!icase_) return;
  // translate_nocase is the facet's tolower (bits/regex.h).
  for (unsigned b = 0; b < 256; ++b) {
    folded_[b] =
        static_cast<unsigned char>(ctype_.tolower(static_cast<char>(b)));
  }
}

char CharacterSets::Raise(char c) const {
  if (!raised_known_) {
    for (unsigned b = 0; b < 256; ++b) {
      raised_[b] =
          static_cast<unsigned char>(ctype_.toupper(static_cast<char>(b)));
    }
    raised_known_ = true;
  }
  return static_cast<char>(raised_[static_cast<unsigned char>(c)]);
}

ByteSet CharacterSets::ClassBytes(ClassMask mask) const {
  for (const auto& known : classes_) {
    if (known.first == mask) return known.second;
  }
  // regex_traits<char>::isctype (bits/regex.tcc), with the facet looked up
  // once: the facet's classes, and '_' where the mask asks for [[:w:]].
  const bool underscore = (mask._M_extended & ClassMask::_S_under) != 0;
  const char under = ctype_.widen('_');
  const ByteSet set = BytesWhere([&](char b) {
    return ctype_.is(mask._M_base, b) || (underscore && b == under);
  });
  classes_.emplace_back(mask, set);
  return set;
}

ByteSet CharacterSets::Literal(char c) const {
  if (!icase_) {
    ByteSet set;
    set.Add(static_cast<unsigned char>(c));
    return set;
  }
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
  BracketSet bracket(*this, ctype_.is(std::ctype_base::upper, letter));
  bracket.AddCharacterClass(std::string(1, letter), false);
  return bracket.Build();
}

ByteSet CharacterSets::WordCharacters() const {
  const char w = 'w';
  return ClassBytes(traits_.lookup_classname(&w, &w + 1));
}

void BracketSet::AddChar(char c) {
  chars_.push_back(sets_.Translate(c));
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
  if (mask == CharacterSets::ClassMask()) return false;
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
  // _BracketMatcher's range test under icase: the facet's tolower and
  // toupper of c, the first from the folding table.
  const char lower = sets_.Translate(c);
  const char upper = sets_.Raise(c);
  return (first <= lower && lower <= last) || (first <= upper && upper <= last);
}

// The union of what _BracketMatcher::_M_apply tests byte by byte: the
// characters (after its translation), the ranges, the classes, the
// equivalence classes and the negated classes, complemented for [^...].
ByteSet BracketSet::Build() const {
  ByteSet set;
  if (!chars_.empty()) {
    ByteSet wanted;
    for (const char c : chars_) wanted.Add(static_cast<unsigned char>(c));
    if (sets_.icase()) {
      set = BytesWhere(
          [&](char b) { return wanted.Contains(static_cast<unsigned char>(
                            sets_.Translate(b))); });
    } else {
      set = wanted;
    }
  }
  for (const auto& range : ranges_) {
    set.AddAll(BytesWhere(
        [&](char c) { return InRange(range.first, range.second, c); }));
  }
  if (!(classes_ == CharacterSets::ClassMask())) {
    set.AddAll(sets_.ClassBytes(classes_));
  }
  if (!equivalence_keys_.empty()) {
    set.AddAll(BytesWhere([&](char c) {
      const std::string key = sets_.traits().transform_primary(&c, &c + 1);
      return std::find(equivalence_keys_.begin(), equivalence_keys_.end(),
                       key) != equivalence_keys_.end();
    }));
  }
  for (const auto& mask : negated_classes_) {
    set.AddAll(sets_.ClassBytes(mask).Complement());
  }
  return non_matching_ ? set.Complement() : set;
}

}  // namespace regex_replace_internal
}  // namespace fg
