// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Patterns that match the empty text wherever their one consuming branch
// fails: `X|`, `(?:X)?`, `(X|)`, with X unable to match empty. At each
// position such a pattern's match is X's match there if X has one (it is
// tried first), else the empty one; so its matches over a text are X's
// matches with an empty one at every position where none of X's begins.
// So are the matches of `(?:X)*` with nothing after it and no
// backreference, but for a chain: at a position where X matches, the
// repeat goes on with X's match right where the last one ended, and ends
// where there is none (nothing after it can fail, so no turn is ever taken
// back), each group holding what the last turn that set it captured.
// An engine can therefore search for X, whose leftmost match from a
// position names every empty match before it at once, where a search for
// the whole pattern stops at each position, and may have to read far to
// tell that X fails there (`(?:\s+#.*)?` on a run of spaces reads the run
// from each of its positions: time quadratic in the run). The groups are
// the whole pattern's: a group around the whole of `X|` keeps its number,
// and holds the empty text at an empty match, which a format writes as it
// writes a group that took no part.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_EMPTY_FALLBACK_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_EMPTY_FALLBACK_H_

#include <optional>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {

struct EmptyFallback {
  ParsedPattern branch;  // X, with the pattern's groups
  bool repeated = false;  // `(?:X)*`: X's matches chain
};

// X for a pattern whose root is such an alternative (under groups around
// the whole) or such a repeat; nullopt for any other pattern, lazy
// `(?:X)??` and `(?:X)*?` included (they try the empty text first).
std::optional<EmptyFallback> ConsumingBranch(const ParsedPattern& pattern);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_EMPTY_FALLBACK_H_
