// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Recognises the few pattern shapes that feature pipelines use most and that
// a dedicated loop can rewrite without a general matching engine:
//
//   * a fixed sequence of single-character atoms (a literal such as "&amp;"
//     or "\.", also under icase);
//   * one single-character atom with one quantifier ("[^0-9]+", "\s*",
//     "x{2,5}", lazy forms too);
//   * either of those anchored with '^' and/or '$' ("^\s+", "\s+$", "^$");
//   * unanchored, a fixed sequence of atoms followed by one atom under a
//     greedy quantifier without maximum ("//.*", "#\d+"): a match is the
//     sequence and the whole run of the atom after it;
//   * two such branches joined by '|' when both are anchored ("^\s+|\s+$").
//
// Everything else (capturing groups, assertions, back-references, more
// branches, stacked quantifiers) is refused. The recogniser is a query over
// the pattern's syntax tree, whose atoms already carry their byte sets as
// std::regex computes them for the regex's locale and icase; a non-capturing
// group is only a grouping there and does not stand in the way.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LOOP_SHAPE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LOOP_SHAPE_H_

#include <cstddef>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

// One branch of a recognised pattern.
struct ShapeBranch {
  // max_count of '*', '+' and '{n,}': above every count, so that the
  // smaller of it and a run's length is the run's length.
  static constexpr size_t kNoMaximum = std::numeric_limits<size_t>::max();

  bool at_begin = false;  // starts with '^'
  bool at_end = false;    // ends with '$'

  // A repeated branch is one atom under one quantifier; otherwise the branch
  // is a fixed sequence of atoms (possibly empty when anchored).
  bool repeated = false;
  std::vector<ByteTable> sequence;  // !repeated: one class per byte matched
  // !repeated: the sequence is followed by a greedy run of `atom`, at least
  // min_count long and without maximum.
  bool run_after = false;
  ByteTable atom;                   // repeated, run_after: the class repeated
  size_t min_count = 0;             // repeated, run_after: quantifier bounds
  size_t max_count = 0;             //   (kNoMaximum for '*', '+', '{n,}')
  bool lazy = false;                // repeated: quantifier followed by '?'

  bool anchored() const { return at_begin || at_end; }
};

struct LoopShape {
  std::vector<ShapeBranch> branches;  // one, or two anchored ones
};

// The shape of a parsed pattern, or nullopt when it is not one of those
// listed above.
std::optional<LoopShape> RecognizeShape(const EcmaNode& root);

// The same for pattern text, read as std::regex reads it with ECMAScript
// (plus icase when asked) imbued with `locale`; nullopt also when std::regex
// rejects the pattern.
std::optional<LoopShape> RecognizeShape(
    const std::string& pattern, bool icase,
    const std::locale& locale = std::locale());

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LOOP_SHAPE_H_
