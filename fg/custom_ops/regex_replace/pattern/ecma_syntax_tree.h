// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// The syntax tree of a pattern in libstdc++'s ECMAScript dialect, as the
// parser builds it and every later pass (the loops' shape query, the PCRE2
// translation, the backtracking matcher's automaton) reads it. Every item that matches
// one character is already reduced to its byte set, so the tree carries no
// character-class or case-folding questions.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SYNTAX_TREE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SYNTAX_TREE_H_

#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

struct EcmaNode {
  enum class Kind {
    kEmpty,         // matches the empty text
    kBytes,         // one character out of `bytes`
    kConcat,        // children in sequence
    kAlternation,   // children tried left to right
    kCapture,       // capturing group `index` around children[0]
    kRepeat,        // children[0] repeated [min, max] times
    kBackref,       // the text last captured by group `index`
    kLineBegin,     // ^
    kLineEnd,       // $
    kWordBoundary,  // \b, or \B when `negated`
    kLookahead,     // (?=...), or (?!...) when `negated`
  };
  static constexpr int kUnbounded = -1;

  explicit EcmaNode(Kind k = Kind::kEmpty) : kind(k) {}
  EcmaNode(const EcmaNode&) = default;
  EcmaNode(EcmaNode&&) noexcept = default;
  EcmaNode& operator=(const EcmaNode&) = default;
  EcmaNode& operator=(EcmaNode&&) noexcept = default;
  // Takes the tree apart level by level instead of recursing: the last
  // operator holding a deeply nested pattern may be dropped on a thread
  // with a small stack.
  ~EcmaNode();

  Kind kind;
  ByteSet bytes;
  std::vector<EcmaNode> children;
  int min = 0;
  int max = 0;  // kUnbounded for *, + and {n,}
  bool greedy = true;
  // kRepeat written with braces. x{1,} and x+ match the same texts, but
  // libstdc++ builds x+ as one body its loop returns to and x{1,} as a
  // first copy followed by a looping second copy; the copies' repeat
  // counters differ, and so, rarely, does the match.
  bool braced = false;
  bool negated = false;
  unsigned index = 0;
};

// Whether some path through `node` consumes no character. Backreferences
// count as possibly empty (their group may have captured nothing),
// assertions and lookaheads as empty.
bool CanMatchEmpty(const EcmaNode& node);

// The fewest characters a match of `node` consumes, at most `cap`: a
// backreference counts as empty, as do assertions and lookaheads.
std::size_t ShortestMatchLength(const EcmaNode& node, std::size_t cap);

// Whether `root` or a node under it is of `kind`. Iterative: the tree may
// nest as deep as the parser allows.
bool HoldsKind(const EcmaNode& root, EcmaNode::Kind kind);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SYNTAX_TREE_H_
