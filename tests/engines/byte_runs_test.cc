// Whether a text holds a run of a set's bytes of a given length, against
// the longest run counted byte by byte: runs at the text's ends, runs one
// byte short, sets that hold most bytes and few.
#include "fg/custom_ops/regex_replace/engines/common/byte_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

std::size_t LongestRun(const std::string& text, const ByteSet& set) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = set.Contains(static_cast<unsigned char>(c)) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(ByteRunsTest, FindsARunExactlyWhereTheLongestReachesTheLength) {
  ByteSet ab;
  ab.Add('a');
  ab.Add('b');
  const ByteSet not_c = [] {
    ByteSet c;
    c.Add('c');
    return c.Complement();
  }();
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 80, 'a');
    // Bytes outside the sets now and then, more or less often.
    const unsigned every = 1 + random() % 20;
    for (char& c : text) {
      if (random() % every == 0) c = random() % 2 ? 'c' : 'd';
      else if (random() % 2) c = 'b';
    }
    for (const ByteSet& set : {ab, not_c}) {
      const ByteTable table(set);
      const std::size_t longest = LongestRun(text, set);
      for (std::size_t length : {std::size_t{0}, std::size_t{1},
                                 std::size_t{5}, longest, longest + 1}) {
        ASSERT_EQ(HoldsRunOf(text, table, length), longest >= length)
            << "\"" << text << "\", length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
