// Where a literal of byte sets lies in a text, checked position by
// position: the definition the tests of the literal's search, its starts
// and the pass that finds it hold the engines' answers against.
#ifndef TESTS_SUPPORT_LITERAL_AT_H_
#define TESTS_SUPPORT_LITERAL_AT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace testing_support {

// Whether text[at + i] is in sets[i] for every i, the text long enough.
inline bool LiteralLiesAt(
    const std::vector<regex_replace_internal::ByteSet>& sets,
    const std::string& text, std::size_t at) {
  if (at > text.size() || text.size() - at < sets.size()) return false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i].Contains(static_cast<unsigned char>(text[at + i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace testing_support
}  // namespace fg

#endif  // TESTS_SUPPORT_LITERAL_AT_H_
