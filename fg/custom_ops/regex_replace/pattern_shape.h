// Recognises the few pattern shapes that feature pipelines use most and that
// a dedicated loop can rewrite without a general matching engine:
//
//   * a fixed sequence of single-character atoms (a literal such as "&amp;"
//     or "\.", also under icase);
//   * one single-character atom with one quantifier ("[^0-9]+", "\s*",
//     "x{2,5}", lazy forms too);
//   * either of those anchored with '^' and/or '$' ("^\s+", "\s+$", "^$");
//   * two such branches joined by '|' when both are anchored ("^\s+|\s+$").
//
// Everything else (groups, assertions, back-references, more branches,
// stacked quantifiers) is refused. Each atom's byte set is asked of std::regex
// itself (see ByteClass), so the recogniser only has to find where atoms and
// quantifiers begin and end, following libstdc++'s own scanner.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_SHAPE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_SHAPE_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/byte_class.h"

namespace fg {
namespace regex_replace_internal {

// One branch of a recognised pattern.
struct ShapeBranch {
  static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

  bool at_begin = false;  // starts with '^'
  bool at_end = false;    // ends with '$'

  // A repeated branch is one atom under one quantifier; otherwise the branch
  // is a fixed sequence of atoms (possibly empty when anchored).
  bool repeated = false;
  std::vector<ByteClass> sequence;  // !repeated: one class per byte matched
  ByteClass atom;                   // repeated: the class that is repeated
  size_t min_count = 0;             // repeated: quantifier bounds
  size_t max_count = 0;             //   (kUnbounded for '*', '+', '{n,}')
  bool lazy = false;                // repeated: quantifier followed by '?'

  bool anchored() const { return at_begin || at_end; }
};

struct PatternShape {
  std::vector<ShapeBranch> branches;  // one, or two anchored ones
};

// The shape of `pattern` as std::regex reads it with ECMAScript (plus icase
// when asked), or nullopt when std::regex rejects the pattern or its shape is
// not one of those listed above. Valid only while the global locale is the
// one std::regex will be compiled under.
std::optional<PatternShape> RecognizeShape(const std::string& pattern,
                                           bool icase);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_SHAPE_H_
