// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// How often a byte turns up in the texts rows usually carry (prose, numbers,
// identifiers, URLs), as a share of all bytes. Only a rough guess, used to
// rank byte sets against each other: which of several literals a match
// must contain is the rarer, which byte of a literal to search for first.
// Nothing depends on it for correctness.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_FREQUENCY_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_FREQUENCY_H_

#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

// The guessed share of text bytes equal to `byte`, in (0, 1).
double ByteShare(unsigned char byte);

// The guessed share of text bytes in `set`, at most 1 (0 for the empty set).
double SetShare(const ByteSet& set);

// The guessed share of text positions where `sets` match one byte each,
// taking the bytes as independent.
double SequenceShare(const std::vector<ByteSet>& sets);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_FREQUENCY_H_
