// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Recognises the patterns that match one of finitely many literals, the
// shape of stop-word lists, keyword checks and fixed-width fields:
//
//   * alternatives of single-character atoms ("the|a|an", "GET|POST",
//     "\.|,", also under icase), empty ones included ("a|");
//   * sequences of such pieces, nested groups capturing or not, and
//     bounded repeats ("colou?r", "(\d{4})-(\d{2})", "(?:Mr|Mrs)\.? \w"),
//     each spelled out into the literals it can match, in the order
//     std::regex tries them (below);
//   * '^', '$', '\b' and '\B' where they stand at the start or at the end of
//     every literal ("\b(?:the|an?)\b", "^(?:GET|POST)\b").
//
// Refused: assertions between bytes, unbounded repeats, repeats whose body
// can match the empty text, groups inside a repeat of more than one round,
// back-references, lookaheads, and shapes that spell out into more than
// kMaxLiteralAlternatives literals, into literals of over 1,024 bytes,
// into more bytes of class literals than the matcher takes
// (kMaxClassBytes), or into literals the matcher would list beyond its
// bounds under their first bytes (LiteralSetMatcher::Fits): the counts of
// literals, of class bytes and of listings are taken from the tree before
// anything is spelled (the listings where it has a few dozen first byte
// sets at most; otherwise Fits tells after spelling).
//
// The order is std::regex's backtracking order: an alternation's branches
// from left to right, a sequence's choices with the first piece's varying
// slowest, a greedy repeat trying one more round before it stops and a
// lazy one stopping first. At a position the first literal in that order
// whose bytes and assertions hold is the match: what the backtracking
// search finds there, since a literal's bytes decide nothing further.
// Each literal carries where each group lies in it.
//
// Like RecognizeShape, this is a query over the syntax tree, whose atoms
// carry their byte sets as std::regex computes them for the regex's locale
// and icase.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/format_expander.h"
#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {

// The assertions that hold at one position of an alternative, as bits.
enum LiteralSetAssertion : unsigned {
  kAssertLineBegin = 1u << 0,        // ^
  kAssertLineEnd = 1u << 1,          // $
  kAssertWordBoundary = 1u << 2,     // \b
  kAssertNotWordBoundary = 1u << 3,  // \B
};

struct LiteralAlternative {
  std::vector<ByteSet> bytes;  // one set per byte matched; may be empty
  // LiteralSetAssertion bits that must hold at its start and at its end;
  // an empty alternative has all of them in `before`.
  unsigned before = 0;
  unsigned after = 0;
  // Group g spans [groups[2g], groups[2g + 1]), offsets from the literal's
  // start, group 0 the whole literal; both kUnsetBound where the group
  // takes no part (LoopMatch's bounds).
  std::vector<uint32_t> groups;
};

struct LiteralSetShape {
  std::vector<LiteralAlternative> alternatives;  // in std::regex's order
  size_t group_count = 0;  // capturing groups, as the pattern has
  // Whether group 1 is the pattern's only group and spans the whole of
  // every alternative ("(foo|bar)").
  bool WholeMatchGroup() const;
};

// The shape of `pattern`, or nullopt when it is not one of those above.
std::optional<LiteralSetShape> RecognizeLiteralSet(
    const ParsedPattern& pattern);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_
