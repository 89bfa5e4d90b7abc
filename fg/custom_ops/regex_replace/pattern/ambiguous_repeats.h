// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Whether a pattern repeats without bound a body that can split one text
// among its iterations in more than one way: inside it, a repeat of one
// byte set can go on with a byte that could also begin what follows it
// there, the body's next iteration included (`(a+)*`, `(\w+\s?)*`,
// `(x+x+)+`). A backtracking search that fails over such a stretch tries
// every split of it, in time exponential in its length; an automaton goes
// over it once. Errs on the side of no: bodies whose splits differ in how
// alternatives are taken (`(a|ab)*`) are not counted, nor repeats of more
// than one byte set inside.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_AMBIGUOUS_REPEATS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_AMBIGUOUS_REPEATS_H_

#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

bool RepeatsAmbiguously(const EcmaNode& root);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_AMBIGUOUS_REPEATS_H_
