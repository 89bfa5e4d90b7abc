#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"

#include <algorithm>
#include <utility>

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// The assertion bit of `node`, or 0 when it is no assertion this shape takes.
unsigned AssertionOf(const EcmaNode& node) {
  switch (node.kind) {
    case Kind::kLineBegin:
      return kAssertLineBegin;
    case Kind::kLineEnd:
      return kAssertLineEnd;
    case Kind::kWordBoundary:
      return node.negated ? kAssertNotWordBoundary : kAssertWordBoundary;
    default:
      return 0;
  }
}

using Literals = std::vector<LiteralAlternative>;
constexpr uint32_t kUnset = LiteralAlternative::kUnset;

// The limits on spelling out (kMaxSpelledBytes, kMaxLiteralBytes,
// kMaxGroupOffsets) are checked here; the matcher's own
// (LiteralSetMatcher::Fits) come later.

bool ContainsCapture(const EcmaNode& node) {
  if (node.kind == Kind::kCapture) return true;
  for (const EcmaNode& child : node.children) {
    if (ContainsCapture(child)) return true;
  }
  return false;
}

// Spells a syntax tree out into its literals, in std::regex's order.
class Speller {
 public:
  explicit Speller(size_t group_count) : group_count_(group_count) {}

  // The literals `node` matches, or false when its shape is refused.
  bool Spell(const EcmaNode& node, Literals* out) {
    out->clear();
    switch (node.kind) {
      case Kind::kEmpty:
        out->push_back(Empty());
        return true;
      case Kind::kBytes:
        out->push_back(Empty());
        out->back().bytes.push_back(node.bytes);
        return true;
      case Kind::kLineBegin:
      case Kind::kLineEnd:
      case Kind::kWordBoundary:
        out->push_back(Empty());
        out->back().before = AssertionOf(node);
        return true;
      case Kind::kConcat:
        return SpellSequence(node.children, out);
      case Kind::kAlternation:
        return SpellBranches(node.children, out);
      case Kind::kCapture:
        return SpellCapture(node, out);
      case Kind::kRepeat:
        return SpellRepeat(node, out);
      case Kind::kBackref:
      case Kind::kLookahead:
        return false;
    }
    return false;
  }

 private:
  LiteralAlternative Empty() const {
    LiteralAlternative empty;
    empty.groups.assign(2 * group_count_, kUnset);
    return empty;
  }

  bool SpellSequence(const std::vector<EcmaNode>& items, Literals* out) {
    *out = {Empty()};
    Literals next;
    for (const EcmaNode& item : items) {
      if (!Spell(item, &next) || !Append(out, next)) return false;
    }
    return true;
  }

  bool SpellBranches(const std::vector<EcmaNode>& branches, Literals* out) {
    Literals branch;
    size_t bytes = 0;
    for (const EcmaNode& child : branches) {
      if (!Spell(child, &branch)) return false;
      bytes += BytesOf(branch);
      out->insert(out->end(), branch.begin(), branch.end());
      if (!WithinLimits(out->size(), bytes)) return false;
    }
    return true;
  }

  bool SpellCapture(const EcmaNode& node, Literals* out) {
    if (node.index == 0 || node.index > group_count_) return false;
    if (!Spell(node.children[0], out)) return false;
    for (LiteralAlternative& literal : *out) {
      literal.groups[2 * (node.index - 1)] = 0;
      literal.groups[2 * (node.index - 1) + 1] =
          static_cast<uint32_t>(literal.bytes.size());
    }
    return true;
  }

  // x{min,max} is min rounds of x and then max - min optional ones, each
  // inside the one before: the optional part is built from the innermost
  // round out. A round that could be empty, or a group that several rounds
  // would set in turn, are left to the general engines.
  bool SpellRepeat(const EcmaNode& node, Literals* out) {
    if (node.max == EcmaNode::kUnbounded || node.max < node.min) return false;
    const EcmaNode& body = node.children[0];
    if (node.max > 1 && ContainsCapture(body)) return false;
    Literals round;
    if (!Spell(body, &round)) return false;
    size_t longest = 0;
    for (const LiteralAlternative& literal : round) {
      if (literal.bytes.empty()) return false;
      longest = std::max(longest, literal.bytes.size());
    }
    if (static_cast<size_t>(node.max) > kMaxLiteralBytes / longest) {
      return false;
    }
    Literals optional = {Empty()};
    for (int count = node.max - node.min; count > 0; --count) {
      Literals more = round;
      if (!Append(&more, optional)) return false;
      if (node.greedy) {
        more.push_back(Empty());
      } else {
        more.insert(more.begin(), Empty());
      }
      optional.swap(more);
    }
    *out = {Empty()};
    for (int count = node.min; count > 0; --count) {
      if (!Append(out, round)) return false;
    }
    return Append(out, optional);
  }

  // Replaces *literals with every one of them followed by every literal of
  // `right`, the choice in *literals varying slowest. A single literal on
  // the right, the common case, is appended in place, so that a sequence
  // is spelled in time linear in its length.
  bool Append(Literals* literals, const Literals& right) {
    const size_t count = literals->size() * right.size();
    if (!WithinLimits(count, 0)) return false;
    if (right.size() == 1) {
      for (LiteralAlternative& literal : *literals) {
        if (!Join(&literal, right[0])) return false;
      }
      return true;
    }
    const size_t bytes =
        right.size() * BytesOf(*literals) + literals->size() * BytesOf(right);
    if (!WithinLimits(count, bytes)) return false;
    Literals joined;
    joined.reserve(count);
    for (const LiteralAlternative& first : *literals) {
      for (const LiteralAlternative& second : right) {
        joined.push_back(first);
        if (!Join(&joined.back(), second)) return false;
      }
    }
    literals->swap(joined);
    return true;
  }

  // Appends `second` to *first. Assertions of an empty literal hold where
  // it stands; between two bytes they are refused.
  static bool Join(LiteralAlternative* first,
                   const LiteralAlternative& second) {
    const uint32_t shift = static_cast<uint32_t>(first->bytes.size());
    if (shift + second.bytes.size() > kMaxLiteralBytes) return false;
    if (first->bytes.empty()) {
      first->before |= second.before;
      first->after = second.after;
    } else if (second.bytes.empty()) {
      first->after |= second.before;
    } else {
      if (first->after != 0 || second.before != 0) return false;
      first->after = second.after;
    }
    first->bytes.insert(first->bytes.end(), second.bytes.begin(),
                        second.bytes.end());
    for (size_t i = 0; i < first->groups.size(); i += 2) {
      if (second.groups[i] != kUnset) {
        first->groups[i] = second.groups[i] + shift;
        first->groups[i + 1] = second.groups[i + 1] + shift;
      }
    }
    return true;
  }

  // Whether `count` literals of `bytes` bytes in all stay within bounds.
  bool WithinLimits(size_t count, size_t bytes) const {
    return count <= kMaxLiteralAlternatives && bytes <= kMaxSpelledBytes &&
           count * 2 * group_count_ <= kMaxGroupOffsets;
  }

  static size_t BytesOf(const Literals& literals) {
    size_t bytes = 0;
    for (const LiteralAlternative& literal : literals) {
      bytes += literal.bytes.size();
    }
    return bytes;
  }

  size_t group_count_;
};

}  // namespace

bool LiteralSetShape::WholeMatchGroup() const {
  if (group_count != 1) return false;
  for (const LiteralAlternative& literal : alternatives) {
    if (literal.groups[0] != 0 || literal.groups[1] != literal.bytes.size()) {
      return false;
    }
  }
  return true;
}

std::optional<LiteralSetShape> RecognizeLiteralSet(
    const ParsedPattern& pattern) {
  LiteralSetShape shape;
  shape.group_count = pattern.capture_count;
  if (!Speller(shape.group_count).Spell(pattern.root, &shape.alternatives)) {
    return std::nullopt;
  }
  // An empty literal's assertions all hold at one position: its start.
  for (LiteralAlternative& literal : shape.alternatives) {
    if (literal.bytes.empty()) {
      literal.before |= literal.after;
      literal.after = 0;
    }
  }
  return shape;
}

}  // namespace regex_replace_internal
}  // namespace fg
