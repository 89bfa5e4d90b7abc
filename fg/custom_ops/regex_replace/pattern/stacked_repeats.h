// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Quantifiers stacked on one fixed-width item that captures nothing (`a**`,
// `[0-9]*+`, `(?:ab)?*`) are folded into the one quantifier they amount to.
// libstdc++ accepts such stacks and walks every way of splitting a run among
// the levels: twelve stars on one character take seconds on a 16-byte text,
// and the matcher can only follow that walk or give up on the row.
//
// What the fold keeps: where a stack is not inside another repeat and every
// level is greedy and written `*`, `+` or `?`, the stack reaches the same
// ends of the run as the one quantifier, and its walk first reaches them in
// the same order, longest first; nothing inside it captures, so what
// follows sees the same position and the same groups, and the first
// success, the match, is the same. Inside another repeat, the levels' own
// repeat counters take part in what the outer loop may retry, so such
// stacks are left as written; so are lazy and braced levels.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_STACKED_REPEATS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_STACKED_REPEATS_H_

#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

// Folds every such stack in the tree under `root`, in place.
void FoldStackedRepeats(EcmaNode* root);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_STACKED_REPEATS_H_
