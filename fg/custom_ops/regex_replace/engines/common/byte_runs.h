// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Whether a text holds a run of at least `length` bytes of one set. The
// byte that ends a candidate run is read first and the run walked back
// from it: a byte outside the set rules out every run across it, so on
// texts where such bytes come often a pass reads one byte in `length`, and
// no byte is read twice.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_RUNS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_RUNS_H_

#include <cstddef>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"

namespace fg {
namespace regex_replace_internal {

inline bool HoldsRunOf(std::string_view text, const ByteTable& set,
                       std::size_t length) {
  if (length == 0) return true;
  // The run may begin at `from` at the earliest; [from, known) are bytes
  // of the set already read.
  std::size_t from = 0;
  std::size_t known = 0;
  while (text.size() - from >= length) {
    std::size_t i = from + length;
    while (i != known && set.Contains(static_cast<unsigned char>(text[i - 1]))) {
      --i;
    }
    if (i == known) return true;
    known = from + length;
    from = i;
  }
  return false;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_RUNS_H_
