// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Where a pattern's matches can begin when every match begins with an
// unbounded repeat of one byte set S (`.*=`, `(.+)@`, `[^,]*,`): a match
// that begins right after a byte of S could begin one byte earlier, S's
// repeat taking that byte too, with everything after it unchanged. So the
// leftmost match from a search's start begins at that start or right after
// a byte outside S, and an engine may try only those positions, anchored,
// in turn: the first that holds a match holds the leftmost, with the
// match the search would have found. Holds for patterns without
// backreferences (a group around the repeat would capture one byte more,
// which a backreference would then have to match); assertions before the
// repeat, alternatives and repeats around it end the claim.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LEADING_REPEAT_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LEADING_REPEAT_H_

#include <optional>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

// S, for a pattern `root` without backreferences whose every match begins
// with an unbounded repeat of one byte set; nullopt for any other.
std::optional<ByteSet> LeadingRepeatBytes(const EcmaNode& root);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_LEADING_REPEAT_H_
