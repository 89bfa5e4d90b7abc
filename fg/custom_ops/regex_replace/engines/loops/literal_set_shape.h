// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Recognises an alternation of literals, the shape of stop-word lists and
// keyword checks:
//
//   * alternatives that are fixed sequences of single-character atoms
//     ("the|a|an", "GET|POST", "\.|,", also under icase), empty ones
//     included ("a|");
//   * optionally inside one group, capturing ("(foo|bar)") or not;
//   * optionally with '^', '$', '\b' or '\B' on either side of the group or
//     of any alternative ("\b(?:the|an?)\b", "^(?:GET|POST)\b").
//
// A single literal with assertions ("\bword\b") is an alternation of one.
// Everything else (assertions between atoms, quantifiers, more groups,
// groups around some alternatives only, back-references, lookaheads) is
// refused. Assertions match no character, so those around a group hold for
// each of its alternatives in turn: the shape lists every alternative, in
// pattern order, with all the assertions at its start and at its end.
//
// Like RecognizeShape, this is a query over the syntax tree, whose atoms
// carry their byte sets as std::regex computes them for the regex's locale
// and icase.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_

#include <optional>
#include <vector>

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
};

struct LiteralSetShape {
  std::vector<LiteralAlternative> alternatives;  // in pattern order
  // Whether one capturing group (group 1) encloses every alternative, so
  // that it captures exactly what the whole match consumes.
  bool captured = false;
};

// The shape of `pattern`, or nullopt when it is not an alternation of
// literals as described above.
std::optional<LiteralSetShape> RecognizeLiteralSet(
    const ParsedPattern& pattern);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_SHAPE_H_
