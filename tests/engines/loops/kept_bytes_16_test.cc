#include "fg/custom_ops/regex_replace/engines/loops/kept_bytes_16.h"

#include <gtest/gtest.h>

#include <string>

namespace fg {
namespace regex_replace_internal {
namespace {

#ifdef FG_REGEX_REPLACE_SSE2

// Every mask of sixteen bits: the bytes it names, in order, and the cursor
// just past them; the bytes past the cursor are the step's to overwrite.
TEST(KeepBytes16, KeepsExactlyTheNamedBytesInOrder) {
  if (!CpuHasSsse3()) GTEST_SKIP() << "no SSSE3";
  const std::string text = "abcdefghijklmnopq";
  for (unsigned keep = 0; keep < 0x10000; ++keep) {
    std::string expected;
    for (unsigned i = 0; i < 16; ++i) {
      if ((keep >> i) & 1) expected += text[i];
    }
    char out[16];
    const char* end = KeepBytes16(out, text.data(), keep);
    ASSERT_EQ(std::string(static_cast<const char*>(out), end), expected)
        << "mask " << keep;
  }
}

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
