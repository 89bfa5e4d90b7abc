// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Whether a text holds a run of at least `length` bytes of one set: one
// pass that ends at the first such run.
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
  std::size_t run = 0;
  for (const char c : text) {
    // Branch-free: in prose the set's bytes come and go at random.
    run = set.Contains(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run == length) return true;
  }
  return false;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_RUNS_H_
