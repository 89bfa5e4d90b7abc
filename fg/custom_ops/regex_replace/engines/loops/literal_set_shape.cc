#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"

#include <algorithm>
#include <array>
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
constexpr uint32_t kUnset = kUnsetBound<uint32_t>;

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
    empty.groups.assign(2 * (group_count_ + 1), kUnset);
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
      literal.groups[2 * node.index] = 0;
      literal.groups[2 * node.index + 1] =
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
    // Group 0 is set once the literal is whole.
    for (size_t i = 2; i < first->groups.size(); i += 2) {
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

// The literals of a subtree that start with one first byte set, counted
// with their bytes: each is listed under every byte of the set in the
// matcher's tables (LiteralSetMatcher::Fits).
struct FirstSetTally {
  ByteSet set;
  double count = 0;
  double bytes = 0;
};

// First sets a tally tells apart; past this it stops telling them and
// leaves the listing's bounds to LiteralSetMatcher::Fits, after spelling.
// Word lists have a few dozen (a letter, or a letter's two cases).
constexpr std::size_t kMaxTalliedFirstSets = 64;

// What a subtree spells out into, counted without spelling it: the
// literals and their bytes, and the same for the literals whose every byte
// set has at most two members. The others can only be matched as classes,
// so their bytes are a lower bound of the matcher's class bytes. Also the
// empty literals, and the others by their first byte set, which tell the
// matcher's list sizes. Doubles, which saturate rather than wrap on counts
// no pattern reaches.
struct Tally {
  double count = 1;
  double bytes = 0;
  double plain_count = 1;
  double plain_bytes = 0;
  double empty_count = 1;
  std::vector<FirstSetTally> firsts;  // none twice
  bool firsts_known = true;

  // Every literal of *this followed by every literal of `next`: a literal
  // keeps its first set, unless it is empty and the next one supplies it.
  void Then(const Tally& next) {
    bytes = bytes * next.count + count * next.bytes;
    count *= next.count;
    plain_bytes = plain_bytes * next.plain_count + plain_count * next.plain_bytes;
    plain_count *= next.plain_count;
    for (FirstSetTally& first : firsts) {
      first.bytes = first.bytes * next.count + first.count * next.bytes;
      first.count *= next.count;
    }
    if (empty_count > 0) {
      for (const FirstSetTally& first : next.firsts) {
        AddFirsts(first, empty_count);
      }
    }
    empty_count *= next.empty_count;
    firsts_known = firsts_known && next.firsts_known;
  }
  void Or(const Tally& other) {
    count += other.count;
    bytes += other.bytes;
    plain_count += other.plain_count;
    plain_bytes += other.plain_bytes;
    empty_count += other.empty_count;
    for (const FirstSetTally& first : other.firsts) AddFirsts(first, 1);
    firsts_known = firsts_known && other.firsts_known;
  }
  // No literals at all, the start of an alternation's or a repeat's sum.
  static Tally None() {
    Tally none;
    none.count = none.plain_count = none.empty_count = 0;
    return none;
  }

 private:
  // `times` copies of the literals `first` counts.
  void AddFirsts(const FirstSetTally& first, double times) {
    if (!firsts_known) return;
    for (FirstSetTally& mine : firsts) {
      if (mine.set == first.set) {
        mine.count += first.count * times;
        mine.bytes += first.bytes * times;
        return;
      }
    }
    if (firsts.size() == kMaxTalliedFirstSets) {
      firsts_known = false;
      firsts.clear();
      return;
    }
    firsts.push_back({first.set, first.count * times, first.bytes * times});
  }
};

constexpr double kUncountable = 1e300;

Tally TallyOf(const EcmaNode& node) {
  Tally tally;
  switch (node.kind) {
    case Kind::kEmpty:
    case Kind::kLineBegin:
    case Kind::kLineEnd:
    case Kind::kWordBoundary:
      return tally;
    case Kind::kBytes:
      tally.bytes = 1;
      if (node.bytes.Count() <= 2) {
        tally.plain_bytes = 1;
      } else {
        tally.plain_count = 0;
      }
      tally.empty_count = 0;
      tally.firsts.push_back({node.bytes, 1, 1});
      return tally;
    case Kind::kConcat:
      for (const EcmaNode& child : node.children) tally.Then(TallyOf(child));
      return tally;
    case Kind::kAlternation:
      tally = Tally::None();
      for (const EcmaNode& child : node.children) tally.Or(TallyOf(child));
      return tally;
    case Kind::kCapture:
      return TallyOf(node.children[0]);
    case Kind::kRepeat: {
      // More rounds than a literal has bytes are refused by the speller
      // whatever the body: it refuses a body that can spell the empty
      // literal, so each round it takes spells a byte at least.
      if (node.max == EcmaNode::kUnbounded || node.max < node.min ||
          static_cast<size_t>(node.max) > kMaxLiteralBytes) {
        break;
      }
      const Tally round = TallyOf(node.children[0]);
      Tally power;  // `round` k times over
      tally = Tally::None();
      for (int k = 0; k <= node.max && tally.count < kUncountable; ++k) {
        if (k >= node.min) tally.Or(power);
        power.Then(round);
      }
      return tally;
    }
    case Kind::kBackref:
    case Kind::kLookahead:
      break;
  }
  // Refused by the speller anyway.
  tally.count = tally.bytes = kUncountable;
  tally.firsts_known = false;
  tally.firsts.clear();
  return tally;
}

// Whether the matcher's lists for the literals `tally` counts, by their
// first sets, are bound to pass LiteralSetMatcher::Fits's bounds: those
// count the non-empty literals the same way, so this refuses nothing Fits
// would take.
bool ListingsTooLarge(const Tally& tally) {
  if (!tally.firsts_known) return false;
  double entries = 0;
  double wide_entries = 0;
  std::array<double, 256> listed_bytes{};
  for (const FirstSetTally& first : tally.firsts) {
    const size_t members = first.set.Count();
    entries += first.count * static_cast<double>(members);
    if (members > 2) wide_entries += first.count * static_cast<double>(members);
    for (unsigned b = first.set.Contains(0) ? 0 : first.set.NextAfter(0);
         b < 256; b = first.set.NextAfter(static_cast<unsigned char>(b))) {
      listed_bytes[b] += first.bytes;
    }
  }
  const double most_listed =
      *std::max_element(listed_bytes.begin(), listed_bytes.end());
  return entries > static_cast<double>(kMaxListEntries) ||
         wide_entries > static_cast<double>(kMaxWideListEntries) ||
         most_listed > static_cast<double>(kMaxListedBytes);
}

}  // namespace

bool LiteralSetShape::WholeMatchGroup() const {
  if (group_count != 1) return false;
  for (const LiteralAlternative& literal : alternatives) {
    if (literal.groups[2] != 0 || literal.groups[3] != literal.bytes.size()) {
      return false;
    }
  }
  return true;
}

std::optional<LiteralSetShape> RecognizeLiteralSet(
    const ParsedPattern& pattern) {
  // A shape bound to pass the speller's count or the matcher's class
  // bytes is refused before it is spelled: spelling it would cost more
  // than the pattern is worth ("^[a-z]{1,255}$" spells 32,640 bytes).
  // So is one whose literals would be listed under some byte more than the
  // matcher takes ("^m{0,4}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$"
  // under icase spells 5,000 literals, 4,000 of them listed under 'm').
  const Tally tally = TallyOf(pattern.root);
  if (tally.count > static_cast<double>(kMaxLiteralAlternatives) ||
      tally.bytes - tally.plain_bytes > static_cast<double>(kMaxClassBytes) ||
      ListingsTooLarge(tally)) {
    return std::nullopt;
  }
  LiteralSetShape shape;
  shape.group_count = pattern.capture_count;
  if (!Speller(shape.group_count).Spell(pattern.root, &shape.alternatives)) {
    return std::nullopt;
  }
  // An empty literal's assertions all hold at one position: its start.
  for (LiteralAlternative& literal : shape.alternatives) {
    literal.groups[0] = 0;
    literal.groups[1] = static_cast<uint32_t>(literal.bytes.size());
    if (literal.bytes.empty()) {
      literal.before |= literal.after;
      literal.after = 0;
    }
  }
  return shape;
}

}  // namespace regex_replace_internal
}  // namespace fg
