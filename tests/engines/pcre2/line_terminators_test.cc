// Whether a text holds '\n' or '\r', against every position of texts
// around the block sizes (16 bytes, and 64 tested at once): the byte in
// each block and in the tail the last block covers again, and texts too
// short for one.
#include "fg/custom_ops/regex_replace/engines/pcre2/line_terminators.h"

#include <gtest/gtest.h>

#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

TEST(LineTerminatorsTest, FindsEitherByteAtEveryPosition) {
  for (std::size_t size = 0; size <= 140; ++size) {
    // Bytes next to the two in value, which a looser test would take.
    const std::string text(size, size % 2 ? '\x0b' : '\x0c');
    EXPECT_FALSE(HoldsLineTerminator(text)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char terminator : {'\n', '\r'}) {
        std::string holding = text;
        holding[at] = terminator;
        EXPECT_TRUE(HoldsLineTerminator(holding))
            << "size " << size << ", at " << at << ", byte "
            << static_cast<int>(terminator);
      }
    }
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
