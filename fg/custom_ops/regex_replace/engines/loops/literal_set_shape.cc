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

// Beyond this many bytes over all literals the shape is not worth its
// tables; the matcher's own limits (LiteralSetMatcher::Fits) come later.
constexpr size_t kMaxSpelledBytes = size_t{1} << 16;
// Longer literals are left to the general engines: spelling a sequence out
// copies each literal once per piece appended to it, so this also bounds
// the work a pattern such as "a{60000}" costs before it is refused.
constexpr size_t kMaxLiteralBytes = 1024;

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
      if (!Spell(item, &next) || !Concatenate(*out, next, out)) return false;
    }
    return true;
  }

  bool SpellBranches(const std::vector<EcmaNode>& branches, Literals* out) {
    Literals branch;
    for (const EcmaNode& child : branches) {
      if (!Spell(child, &branch)) return false;
      out->insert(out->end(), branch.begin(), branch.end());
      if (!WithinLimits(*out)) return false;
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
  // inside the one before: built from the innermost optional round out.
  // A round that could be empty, or a group that several rounds would set
  // in turn, are left to the general engines.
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
    *out = {Empty()};
    Literals more;
    for (int optional = node.max - node.min; optional > 0; --optional) {
      if (!Concatenate(round, *out, &more)) return false;
      if (node.greedy) {
        more.push_back(Empty());
      } else {
        more.insert(more.begin(), Empty());
      }
      out->swap(more);
    }
    for (int required = node.min; required > 0; --required) {
      if (!Concatenate(round, *out, out)) return false;
    }
    return true;
  }

  // Every literal of `left` followed by every literal of `right`, the
  // choice in `left` varying slowest. `out` may be either input.
  bool Concatenate(const Literals& left, const Literals& right,
                   Literals* out) {
    if (left.size() * right.size() > kMaxLiteralAlternatives) return false;
    Literals joined;
    joined.reserve(left.size() * right.size());
    for (const LiteralAlternative& first : left) {
      for (const LiteralAlternative& second : right) {
        joined.emplace_back();
        if (!Join(first, second, &joined.back())) return false;
      }
    }
    if (!WithinLimits(joined)) return false;
    out->swap(joined);
    return true;
  }

  // `first` then `second`. Assertions of an empty literal hold where it
  // stands; between two bytes they are refused.
  static bool Join(const LiteralAlternative& first,
                   const LiteralAlternative& second,
                   LiteralAlternative* joined) {
    const uint32_t shift = static_cast<uint32_t>(first.bytes.size());
    if (first.bytes.empty()) {
      *joined = second;
      joined->before |= first.before;
    } else if (second.bytes.empty()) {
      *joined = first;
      joined->after |= second.before;
    } else {
      if (first.after != 0 || second.before != 0) return false;
      *joined = first;
      joined->bytes.insert(joined->bytes.end(), second.bytes.begin(),
                           second.bytes.end());
      joined->after = second.after;
    }
    for (size_t i = 0; i < first.groups.size(); i += 2) {
      if (second.groups[i] != kUnset) {
        joined->groups[i] = second.groups[i] + shift;
        joined->groups[i + 1] = second.groups[i + 1] + shift;
      } else {
        joined->groups[i] = first.groups[i];
        joined->groups[i + 1] = first.groups[i + 1];
      }
    }
    return true;
  }

  static bool WithinLimits(const Literals& literals) {
    if (literals.size() > kMaxLiteralAlternatives) return false;
    size_t bytes = 0;
    for (const LiteralAlternative& literal : literals) {
      if (literal.bytes.size() > kMaxLiteralBytes) return false;
      bytes += literal.bytes.size();
    }
    return bytes <= kMaxSpelledBytes;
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
