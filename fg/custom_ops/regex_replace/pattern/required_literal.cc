#include "fg/custom_ops/regex_replace/pattern/required_literal.h"

#include <algorithm>
#include <utility>

#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// One byte of a literal, with its guessed share so that ranking many
// windows of a literal does not recount it.
struct Item {
  explicit Item(const ByteSet& s) : set(s), share(SetShare(s)) {}
  ByteSet set;
  double share;
};
using Sets = std::vector<Item>;

constexpr std::size_t kMaxSets = RequiredLiteral::kMaxSets;
// Lengths beyond this are taken as varying, so sums never overflow.
constexpr std::size_t kMaxLength = std::size_t{1} << 40;
// A literal at a varying distance only filters; one at a fixed distance
// also gives the starts to try. The varying one is preferred only when it
// looks this many times rarer.
constexpr double kFixedDistanceBonus = 8;

// The lengths a node's matches can have, or the distances from a match's
// start at which a literal can lie: from `min` to `max`, or without bound
// where `max` is absent. Taken wide where unsure (never past kMaxLength),
// so that a distance outside it holds no match.
struct Span {
  std::size_t min = 0;
  std::optional<std::size_t> max;
};

Span Plus(const Span& a, const Span& b) {
  Span sum;
  sum.min = std::min(a.min + b.min, kMaxLength);
  if (a.max && b.max && *a.max + *b.max <= kMaxLength) {
    sum.max = *a.max + *b.max;
  }
  return sum;
}

Span Fixed(std::size_t n) { return Span{n, n}; }

// `span` less the `n` bytes every match of it ends with.
Span Less(const Span& span, std::size_t n) {
  Span less;
  less.min = span.min - std::min(span.min, n);
  if (span.max) less.max = *span.max - std::min(*span.max, n);
  return less;
}

Span Either(const Span& a, const Span& b) {
  Span either;
  either.min = std::min(a.min, b.min);
  if (a.max && b.max) either.max = std::max(*a.max, *b.max);
  return either;
}

// `count` copies of `span` in a row.
Span Times(const Span& span, std::size_t count) {
  Span times;
  times.min = span.min <= kMaxLength / std::max<std::size_t>(count, 1)
                  ? span.min * count
                  : kMaxLength;
  if (span.max && *span.max <= kMaxLength / std::max<std::size_t>(count, 1)) {
    times.max = *span.max * count;
  }
  return times;
}

// A required literal found so far, and its rank.
struct Candidate {
  Sets sets;  // empty: none found
  std::optional<std::size_t> distance;
  Span distances;  // where `distance` is absent, the bounds it lies within
  double share = 1;

  bool found() const { return !sets.empty(); }
  double Rank() const { return distance ? share : share * kFixedDistanceBonus; }
};

// The best literal found so far, and the best at a fixed distance: a
// pattern anchored at ^ is tried at one position only, where only a
// literal at a fixed distance says anything.
struct Best {
  Candidate any;
  Candidate fixed;

  // Whether a literal of this share and distance would replace either.
  bool Improves(double share, std::optional<std::size_t> distance) const {
    const double rank = distance ? share : share * kFixedDistanceBonus;
    return !any.found() || rank < any.Rank() ||
           (distance && (!fixed.found() || share < fixed.share));
  }
  void Consider(Candidate candidate) {
    const bool to_any = !any.found() || candidate.Rank() < any.Rank();
    const bool to_fixed = candidate.distance &&
                          (!fixed.found() || candidate.share < fixed.share);
    if (to_any && to_fixed) fixed = candidate;
    if (to_any) {
      any = std::move(candidate);
    } else if (to_fixed) {
      fixed = std::move(candidate);
    }
  }
};

// What the pass knows of every match of one node, the node's text taken on
// its own.
struct Facts {
  // Every match has this length.
  std::optional<std::size_t> length;
  // Every match's length lies within this.
  Span lengths;
  // Every match is a sequence of `prefix`'s bytes (then `suffix` is the
  // same sequence and `length` its size).
  bool exact = false;
  // Every match begins, and ends, with bytes out of these sets, at most
  // kMaxSets of them.
  Sets prefix;
  Sets suffix;
  // The best literals every match contains, distances from the node's
  // start.
  Best best;
  // Every match begins where ^ holds.
  bool at_text_begin = false;
};

std::optional<std::size_t> Add(std::optional<std::size_t> a,
                               std::optional<std::size_t> b) {
  if (!a || !b || *a + *b > kMaxLength) return std::nullopt;
  return *a + *b;
}

Sets Joined(const Sets& a, const Sets& b) {
  Sets joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

Sets First(Sets sets, std::size_t n) {
  if (sets.size() > n) sets.erase(sets.begin() + n, sets.end());
  return sets;
}

Sets Last(const Sets& sets, std::size_t n) {
  if (sets.size() <= n) return sets;
  return Sets(sets.end() - n, sets.end());
}

// Offers `head` followed by `tail`, found `distance` after the node's
// start, as the node's best literal: its rarest window of at most kMaxSets
// sets. Only a window that improves on the best so far is copied out;
// most do not, and configuring asks this at every join of the tree.
void Offer(const Sets& head, const Sets& tail,
           std::optional<std::size_t> distance, const Span& distances,
           Best* best) {
  const std::size_t size = head.size() + tail.size();
  if (size == 0) return;
  const auto item = [&](std::size_t i) -> const Item& {
    return i < head.size() ? head[i] : tail[i - head.size()];
  };
  const std::size_t width = std::min(size, kMaxSets);
  for (std::size_t at = 0; at + width <= size; ++at) {
    double share = 1;
    for (std::size_t i = at; i < at + width; ++i) share *= item(i).share;
    std::optional<std::size_t> window_distance;
    if (distance) window_distance = *distance + at;
    if (!best->Improves(share, window_distance)) continue;
    Candidate candidate;
    candidate.sets.reserve(width);
    for (std::size_t i = at; i < at + width; ++i) {
      candidate.sets.push_back(item(i));
    }
    candidate.share = share;
    candidate.distance = window_distance;
    candidate.distances = Plus(distances, Fixed(at));
    best->Consider(std::move(candidate));
  }
}

void Offer(const Sets& sets, std::optional<std::size_t> distance,
           const Span& distances, Best* best) {
  Offer(sets, Sets(), distance, distances, best);
}

// Offers what is known of the node's own ends.
void OfferEnds(Facts* facts) {
  Offer(facts->prefix, 0, Fixed(0), &facts->best);
  if (facts->exact) return;
  std::optional<std::size_t> suffix_at;
  if (facts->length) suffix_at = *facts->length - facts->suffix.size();
  Offer(facts->suffix, suffix_at, Less(facts->lengths, facts->suffix.size()),
        &facts->best);
}

// A node whose every match is a sequence of `sets`' bytes; cut down to its
// ends once it grows longer than kMaxSets.
Facts Exact(Sets sets) {
  Facts facts;
  facts.length = sets.size();
  facts.lengths = Fixed(sets.size());
  Offer(sets, 0, Fixed(0), &facts.best);
  if (sets.size() <= kMaxSets) {
    facts.exact = true;
    facts.prefix = sets;
    facts.suffix = std::move(sets);
  } else {
    facts.prefix = First(sets, kMaxSets);
    facts.suffix = Last(sets, kMaxSets);
  }
  return facts;
}

Facts ZeroWidth() { return Exact({}); }

// Any text, the empty one included: nothing is known.
Facts Unknown() { return Facts(); }

// Nothing is known but the bounds of the length.
Facts OfLengths(const Span& lengths) {
  Facts facts;
  facts.lengths = lengths;
  return facts;
}

// Whether every match of a followed by b begins where ^ holds: ^ after an
// item that consumes nothing still comes before any byte.
bool AtTextBegin(const Facts& a, const Facts& b) {
  return a.at_text_begin || (a.length == std::size_t{0} && b.at_text_begin);
}

// Takes `a` by value: the pass joins each node to what came before it,
// which the result replaces.
Facts Concat(Facts a, const Facts& b) {
  const std::optional<std::size_t> length = Add(a.length, b.length);
  if (a.exact && b.exact) {
    const bool at_text_begin = AtTextBegin(a, b);
    a.prefix.insert(a.prefix.end(), b.prefix.begin(), b.prefix.end());
    Facts facts = Exact(std::move(a.prefix));
    facts.at_text_begin = at_text_begin;
    return facts;
  }
  Facts facts;
  facts.length = length;
  facts.lengths = Plus(a.lengths, b.lengths);
  facts.suffix = b.exact ? Last(Joined(a.suffix, b.suffix), kMaxSets)
                         : b.suffix;
  facts.at_text_begin = AtTextBegin(a, b);
  facts.prefix = std::move(a.prefix);
  if (a.exact) {
    const std::size_t room = kMaxSets - std::min(kMaxSets, facts.prefix.size());
    facts.prefix.insert(facts.prefix.end(), b.prefix.begin(),
                        b.prefix.begin() + std::min(room, b.prefix.size()));
  }
  facts.best = std::move(a.best);
  for (const Candidate* in_b : {&b.best.any, &b.best.fixed}) {
    if (!in_b->found()) continue;
    Candidate moved = *in_b;
    moved.distance = Add(a.length, in_b->distance);
    moved.distances = Plus(a.lengths, in_b->distances);
    facts.best.Consider(std::move(moved));
  }
  // Where a ends, b begins: a's last bytes and b's first are consecutive.
  std::optional<std::size_t> junction_at;
  if (a.length) junction_at = *a.length - a.suffix.size();
  Offer(a.suffix, b.prefix, junction_at, Less(a.lengths, a.suffix.size()),
        &facts.best);
  OfferEnds(&facts);
  return facts;
}

Item Union(const Item& a, const Item& b) {
  if (a.set == b.set) return a;
  ByteSet set = a.set;
  set.AddAll(b.set);
  return Item(set);
}

bool SameSets(const Sets& a, const Sets& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Item& x, const Item& y) { return x.set == y.set; });
}

// Keeps *kept where `other` is the same literal, without its distance
// where that differs.
void KeepShared(const Candidate& other, Candidate* kept) {
  if (!SameSets(kept->sets, other.sets)) {
    *kept = Candidate();
    return;
  }
  if (kept->distance != other.distance) kept->distance.reset();
  kept->distances = Either(kept->distances, other.distances);
}

// Every match of an alternation is a match of one branch: what all branches
// share holds, with each set the union of the branches' sets.
Facts Alternation(const std::vector<Facts>& branches) {
  Facts facts = branches[0];
  for (std::size_t i = 1; i < branches.size(); ++i) {
    const Facts& other = branches[i];
    const bool same_length = facts.length && facts.length == other.length;
    facts.exact = facts.exact && other.exact && same_length;
    if (!same_length) facts.length.reset();
    facts.lengths = Either(facts.lengths, other.lengths);
    facts.prefix = First(std::move(facts.prefix), other.prefix.size());
    for (std::size_t k = 0; k < facts.prefix.size(); ++k) {
      facts.prefix[k] = Union(facts.prefix[k], other.prefix[k]);
    }
    const std::size_t keep = std::min(facts.suffix.size(), other.suffix.size());
    facts.suffix = Last(facts.suffix, keep);
    const Sets other_suffix = Last(other.suffix, keep);
    for (std::size_t k = 0; k < keep; ++k) {
      facts.suffix[k] = Union(facts.suffix[k], other_suffix[k]);
    }
    // A literal inside every branch, where all branches found the same.
    KeepShared(other.best.any, &facts.best.any);
    KeepShared(other.best.fixed, &facts.best.fixed);
    if (!facts.best.fixed.distance) facts.best.fixed = Candidate();
    facts.at_text_begin = facts.at_text_begin && other.at_text_begin;
  }
  if (facts.exact) facts.suffix = facts.prefix;
  if (facts.best.fixed.found()) facts.best.Consider(facts.best.fixed);
  OfferEnds(&facts);
  return facts;
}

Facts Scaled(const Facts& body, int count);

// The lengths of `min` to `max` copies of a body of `lengths`.
Span RepeatLengths(const Span& lengths, int min, int max) {
  Span repeated = Times(lengths, static_cast<std::size_t>(min));
  repeated.max.reset();
  if (max != EcmaNode::kUnbounded) {
    repeated.max = Times(lengths, static_cast<std::size_t>(max)).max;
  }
  return repeated;
}

Facts Repeat(const Facts& body, int min, int max) {
  if (max == 0 || (body.exact && body.length == std::size_t{0})) {
    return ZeroWidth();
  }
  if (min == 0) return OfLengths(RepeatLengths(body.lengths, 0, max));
  Facts facts = body;
  // Up to two copies are joined to find what spans a copy's end and the
  // next copy's start; exact copies as long as they stay exact.
  int copies = 1;
  while (copies < min && (facts.exact || copies < 2)) {
    facts = Concat(std::move(facts), body);
    ++copies;
  }
  if (copies < min) {
    facts = Concat(std::move(facts), Scaled(body, min - copies));
  }
  if (max != min) {
    const int more = max == EcmaNode::kUnbounded ? max : max - min;
    facts = Concat(std::move(facts),
                   OfLengths(RepeatLengths(body.lengths, 0, more)));
  }
  return facts;
}

// `count` copies of `body` in a row, of which only the first's start and
// the last's end are known.
Facts Scaled(const Facts& body, int count) {
  Facts facts = body;
  facts.exact = false;
  facts.length.reset();
  facts.lengths = Times(body.lengths, static_cast<std::size_t>(count));
  if (body.length && *body.length <= kMaxLength / count) {
    facts.length = *body.length * count;
  }
  facts.at_text_begin = body.at_text_begin;
  OfferEnds(&facts);
  return facts;
}

Facts Analyse(const EcmaNode& node) {
  switch (node.kind) {
    case Kind::kBytes:
      return Exact({Item(node.bytes)});
    case Kind::kConcat: {
      Facts facts = ZeroWidth();
      for (const EcmaNode& child : node.children) {
        facts = Concat(std::move(facts), Analyse(child));
      }
      return facts;
    }
    case Kind::kAlternation: {
      std::vector<Facts> branches;
      for (const EcmaNode& child : node.children) {
        branches.push_back(Analyse(child));
      }
      return Alternation(branches);
    }
    case Kind::kCapture:
      return Analyse(node.children[0]);
    case Kind::kRepeat:
      return Repeat(Analyse(node.children[0]), node.min, node.max);
    case Kind::kLineBegin: {
      Facts facts = ZeroWidth();
      facts.at_text_begin = true;
      return facts;
    }
    case Kind::kBackref:
      // The group's text: any length, any bytes, possibly none.
      return Unknown();
    case Kind::kEmpty:
    case Kind::kLineEnd:
    case Kind::kWordBoundary:
    case Kind::kLookahead:
      // What a lookahead reads is not part of the match.
      return ZeroWidth();
  }
  return Unknown();
}

bool HasLookahead(const EcmaNode& node) {
  if (node.kind == Kind::kLookahead) return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [](const EcmaNode& child) { return HasLookahead(child); });
}

}  // namespace

std::optional<RequiredLiteral> FindRequiredLiteral(const EcmaNode& root) {
  const Facts facts = Analyse(root);
  const Candidate& best = facts.at_text_begin && facts.best.fixed.found()
                              ? facts.best.fixed
                              : facts.best.any;
  if (!best.found()) return std::nullopt;
  RequiredLiteral literal;
  for (const Item& item : best.sets) literal.sets.push_back(item.set);
  literal.distance = best.distance;
  if (!best.distance) {
    literal.min_distance = best.distances.min;
    literal.max_distance = best.distances.max;
  }
  if (!HasLookahead(root)) literal.max_match_length = facts.lengths.max;
  literal.at_text_begin = facts.at_text_begin;
  literal.share = best.share;
  return literal;
}

}  // namespace regex_replace_internal
}  // namespace fg
