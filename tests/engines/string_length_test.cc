// Setting a string's size without writing the bytes it gains: the bytes it
// had stay, within its capacity and past it, and shrinking and growing
// again leaves a string as long as asked with its terminator in place.
#include "fg/custom_ops/regex_replace/engines/common/string_length.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

TEST(StringLengthTest, KeepsTheBytesItHadAndEndsWhereAsked) {
  struct Case {
    std::size_t start;  // the string's size before
    std::size_t size;   // asked for
  };
  const Case cases[] = {
      {0, 0}, {0, 1}, {3, 15}, {3, 16}, {15, 16}, {10, 200}, {200, 201},
      {200, 5}, {64, 64},
  };
  for (const Case& c : cases) {
    std::string text(c.start, 'x');
    for (std::size_t i = 0; i < c.start; ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string before = text;
    SetLengthUnwritten(&text, c.size);
    ASSERT_EQ(text.size(), c.size) << c.start << " to " << c.size;
    EXPECT_GE(text.capacity(), c.size);
    EXPECT_EQ(text.c_str()[c.size], '\0');
    const std::size_t kept = std::min(c.start, c.size);
    EXPECT_EQ(text.compare(0, kept, before, 0, kept), 0)
        << c.start << " to " << c.size;
    // The bytes gained are the caller's to write.
    std::memset(text.data() + kept, 'y', c.size - kept);
    EXPECT_EQ(text, before.substr(0, kept) + std::string(c.size - kept, 'y'));
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
