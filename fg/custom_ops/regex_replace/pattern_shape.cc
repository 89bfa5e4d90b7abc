#include "fg/custom_ops/regex_replace/pattern_shape.h"

#include <map>
#include <regex>
#include <utility>

namespace fg {
namespace regex_replace_internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsQuantifier(char c) {
  return c == '*' || c == '+' || c == '?' || c == '{';
}

// The character after '[' that opens "[:name:]", "[.name.]" or "[=name=]".
bool OpensNamedBracketItem(char c) { return c == ':' || c == '.' || c == '='; }

struct Quantifier {
  size_t min_count = 0;
  size_t max_count = 0;
  bool lazy = false;
};

// Walks the pattern the way libstdc++'s scanner tokenises it, but only far
// enough to delimit atoms, quantifiers, anchors and branches. The pattern has
// already been accepted by std::regex, so malformed input only needs to be
// refused, not diagnosed.
class ShapeScanner {
 public:
  ShapeScanner(const std::string& pattern, bool icase)
      : p_(pattern), icase_(icase) {}

  std::optional<PatternShape> Scan() {
    PatternShape shape;
    while (true) {
      ShapeBranch branch;
      if (!ScanBranch(&branch)) return std::nullopt;
      shape.branches.push_back(std::move(branch));
      if (i_ == p_.size()) break;
      ++i_;  // the '|' that ended the branch
    }
    return Acceptable(shape) ? std::optional<PatternShape>(std::move(shape))
                             : std::nullopt;
  }

 private:
  static bool Acceptable(const PatternShape& shape) {
    if (shape.branches.size() > 2) return false;
    if (shape.branches.size() == 2) {
      return shape.branches[0].anchored() && shape.branches[1].anchored();
    }
    const ShapeBranch& only = shape.branches[0];
    // An unanchored empty pattern matches between every byte; not worth a loop.
    return only.anchored() || only.repeated || !only.sequence.empty();
  }

  bool ScanBranch(ShapeBranch* branch) {
    std::vector<std::string> atoms;
    std::optional<Quantifier> quantifier;
    if (i_ < p_.size() && p_[i_] == '^') {
      branch->at_begin = true;
      ++i_;
    }
    while (i_ < p_.size() && p_[i_] != '|') {
      const char c = p_[i_];
      if (c == '$') {
        const bool last = i_ + 1 == p_.size() || p_[i_ + 1] == '|';
        if (!last) return false;
        branch->at_end = true;
        ++i_;
        break;
      }
      if (c == '^' || c == '(' || c == ')') return false;
      if (StartsQuantifier(c)) {
        if (atoms.size() != 1 || quantifier) return false;
        quantifier = ScanQuantifier();
        if (!quantifier) return false;
        continue;
      }
      if (quantifier) return false;  // an atom after a quantified atom
      const size_t length = AtomLength();
      if (length == 0) return false;
      atoms.push_back(p_.substr(i_, length));
      i_ += length;
    }
    return BuildBranch(atoms, quantifier, branch);
  }

  bool BuildBranch(const std::vector<std::string>& atoms,
                   const std::optional<Quantifier>& quantifier,
                   ShapeBranch* branch) {
    if (quantifier) {
      const ByteClass* atom = ClassOf(atoms[0]);
      if (atom == nullptr) return false;
      branch->repeated = true;
      branch->atom = *atom;
      branch->min_count = quantifier->min_count;
      branch->max_count = quantifier->max_count;
      branch->lazy = quantifier->lazy;
      return true;
    }
    for (const std::string& text : atoms) {
      const ByteClass* atom = ClassOf(text);
      if (atom == nullptr) return false;
      branch->sequence.push_back(*atom);
    }
    return true;
  }

  // Length of the single-character atom at i_, or 0 to refuse it.
  size_t AtomLength() const {
    const char c = p_[i_];
    if (c == '\\') {
      if (i_ + 1 >= p_.size()) return 0;
      const char d = p_[i_ + 1];
      // Word-boundary assertions and back-references are not atoms here.
      if (d == 'b' || d == 'B' || (d >= '1' && d <= '9')) return 0;
      return EscapeLength(i_);
    }
    if (c == '[') return BracketLength(i_);
    return 1;
  }

  // Length of the escape at `at` (a backslash), as libstdc++'s ECMAScript
  // escape reader consumes it, or 0 when it runs past the end.
  size_t EscapeLength(size_t at) const {
    if (at + 1 >= p_.size()) return 0;
    const char d = p_[at + 1];
    size_t length = 2;
    if (d == 'c') {
      length = 3;
    } else if (d == 'x') {
      length = 4;
    } else if (d == 'u') {
      length = 6;
    } else if (d >= '1' && d <= '9') {
      while (at + length < p_.size() && IsDigit(p_[at + length])) ++length;
    }
    return at + length <= p_.size() ? length : 0;
  }

  // Length of the bracket expression at `at` (a '['), or 0.
  size_t BracketLength(size_t at) const {
    size_t j = at + 1;
    if (j < p_.size() && p_[j] == '^') ++j;
    while (j < p_.size()) {
      const char c = p_[j];
      if (c == ']') return j + 1 - at;
      if (c == '\\') {
        const size_t length = EscapeLength(j);
        if (length == 0) return 0;
        j += length;
      } else if (c == '[' && j + 1 < p_.size() &&
                 OpensNamedBracketItem(p_[j + 1])) {
        // "[:name:]", "[.name.]" or "[=name=]": up to the first closing
        // delimiter, which must be followed by ']'.
        const size_t close = p_.find(p_[j + 1], j + 2);
        if (close == std::string::npos || close + 1 >= p_.size() ||
            p_[close + 1] != ']') {
          return 0;
        }
        j = close + 2;
      } else {
        ++j;
      }
    }
    return 0;
  }

  std::optional<Quantifier> ScanQuantifier() {
    Quantifier q;
    const char c = p_[i_++];
    if (c == '*') {
      q.max_count = ShapeBranch::kUnbounded;
    } else if (c == '+') {
      q.min_count = 1;
      q.max_count = ShapeBranch::kUnbounded;
    } else if (c == '?') {
      q.max_count = 1;
    } else if (!ScanBraces(&q)) {
      return std::nullopt;
    }
    if (i_ < p_.size() && p_[i_] == '?') {
      q.lazy = true;
      ++i_;
    }
    // A second quantifier would repeat the repetition.
    if (i_ < p_.size() && StartsQuantifier(p_[i_])) {
      return std::nullopt;
    }
    return q;
  }

  // "{n}", "{n,}" or "{n,m}" after the '{' already consumed.
  bool ScanBraces(Quantifier* q) {
    if (!ScanCount(&q->min_count)) return false;
    q->max_count = q->min_count;
    if (i_ < p_.size() && p_[i_] == ',') {
      ++i_;
      if (i_ < p_.size() && IsDigit(p_[i_])) {
        if (!ScanCount(&q->max_count)) return false;
      } else {
        q->max_count = ShapeBranch::kUnbounded;
      }
    }
    if (i_ >= p_.size() || p_[i_] != '}') return false;
    ++i_;
    return q->min_count <= q->max_count;
  }

  // Counts of more than nine digits would overflow libstdc++'s own reading
  // of them (and could never compile anyway), so they are refused.
  bool ScanCount(size_t* value) {
    size_t digits = 0;
    *value = 0;
    while (i_ < p_.size() && IsDigit(p_[i_])) {
      if (++digits > 9) return false;
      *value = *value * 10 + static_cast<size_t>(p_[i_] - '0');
      ++i_;
    }
    return digits > 0;
  }

  const ByteClass* ClassOf(const std::string& atom) {
    auto it = classes_.find(atom);
    if (it == classes_.end()) {
      std::optional<ByteClass> computed = ByteClass::OfAtom(atom, icase_);
      if (!computed) return nullptr;
      it = classes_.emplace(atom, *computed).first;
    }
    return &it->second;
  }

  const std::string& p_;
  const bool icase_;
  size_t i_ = 0;
  std::map<std::string, ByteClass> classes_;  // atoms repeat in literals
};

}  // namespace

std::optional<PatternShape> RecognizeShape(const std::string& pattern,
                                           bool icase) {
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (icase) flags |= std::regex::icase;
  try {
    std::regex validated(pattern, flags);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
  return ShapeScanner(pattern, icase).Scan();
}

}  // namespace regex_replace_internal
}  // namespace fg
