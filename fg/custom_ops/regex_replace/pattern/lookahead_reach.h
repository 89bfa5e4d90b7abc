// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// How far a lookahead's body can read past the position it is met at. A
// body runs apart from the match at every position the search meets it,
// and what it reads is read again at the next: where it can read on to
// the end of a line (`(?=.*q)`), an engine that runs it afresh at each
// position takes time quadratic in the line. A body reads far only through
// its repeats of many turns and its backreferences; each of those stops at
// the first byte it cannot take, so a text without a long run of the bytes
// they take keeps every body's read short, whatever else the body holds.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LOOKAHEAD_REACH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LOOKAHEAD_REACH_H_

#include <cstddef>
#include <optional>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

// The bytes a lookahead body of `root` can read through a repeat of more
// than `many_turns` turns in all (the product of the counts it lies
// under within the body, unbounded ones included), every byte where a body
// holds a backreference; nullopt where no body can read that far. A body
// reads at most a bounded multiple of `many_turns` bytes, or of the
// longest run of these bytes where it starts, whichever is longer.
std::optional<ByteSet> LookaheadReachBytes(const EcmaNode& root,
                                           std::size_t many_turns);

// The same for a pattern with a lookahead and no backreference, counting
// the whole pattern as a body too: an engine that takes such a pattern
// from every start in turn reads again at each what the previous start's
// repeats read through ([a-z]+.*q(?!x) on a long line), and no automaton
// stands in for it there. The lookahead bodies' bytes alone elsewhere.
std::optional<ByteSet> FarReachBytes(const EcmaNode& root,
                                     std::size_t many_turns);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LOOKAHEAD_REACH_H_
