// The leading repeat's bytes, and the claim made of them checked against
// std::regex_search itself: the leftmost match begins at the search's
// start or right after a byte outside the set.
#include "fg/custom_ops/regex_replace/pattern/leading_repeat.h"

#include <gtest/gtest.h>

#include <locale>
#include <regex>
#include <string>

#include "tests/support/parsed_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

std::optional<ByteSet> BytesOf(const char* pattern) {
  return LeadingRepeatBytes(testing_support::ParsedOrFail(pattern).root);
}

TEST(LeadingRepeatTest, FindsTheRepeatEveryMatchBeginsWith) {
  const struct {
    const char* pattern;
    bool found;
    char inside;   // a byte of the set, when found
    char outside;  // a byte not in it
  } cases[] = {
      {".*=.*", true, 'a', '\n'},
      {"(.+)@(\\w+)", true, '@', '\r'},
      {"(?:[^,]*?),", true, ' ', ','},
      {"((\\d{2,})x)", true, '7', 'x'},
      // Something else first, or not every match beginning with it.
      {"x.*", false, 0, 0},
      {"\\b.*x", false, 0, 0},
      {"^.*x", false, 0, 0},
      {".*x|y", false, 0, 0},
      {"(?:.*x)*y", false, 0, 0},
      {".{0,5}x", false, 0, 0},
      {"(?:ab)*c", false, 0, 0},
      // A backreference would have to match the group's longer capture.
      {"(.*)=\\1", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ByteSet> bytes = BytesOf(c.pattern);
    ASSERT_EQ(bytes.has_value(), c.found) << c.pattern;
    if (!c.found) continue;
    EXPECT_TRUE(bytes->Contains(static_cast<unsigned char>(c.inside)))
        << c.pattern;
    EXPECT_FALSE(bytes->Contains(static_cast<unsigned char>(c.outside)))
        << c.pattern;
  }
}

TEST(LeadingRepeatTest, LeftmostMatchBeginsAtTheStartOrAfterAByteOutside) {
  const char* const patterns[] = {".*=.*", ".+?b", "(\\w*)\\s(x)",
                                  "[^,]*,", "(.*)\\b(c)", ".*$"};
  const char* const texts[] = {"ab=cd\nxy=z", "aab\nb", "word x  word\tx",
                               "a,,b,", "ab c\nc", "line\r\nline"};
  for (const char* pattern : patterns) {
    const std::optional<ByteSet> bytes = BytesOf(pattern);
    ASSERT_TRUE(bytes.has_value()) << pattern;
    const std::regex regex(pattern, std::regex::ECMAScript);
    for (const char* text : texts) {
      const std::string s = text;
      for (std::size_t from = 0; from <= s.size(); ++from) {
        std::smatch match;
        const auto flags = from == 0 ? std::regex_constants::match_default
                                     : std::regex_constants::match_prev_avail;
        if (!std::regex_search(s.cbegin() + from, s.cend(), match, regex,
                               flags)) {
          continue;
        }
        const std::size_t begin = from + match.position(0);
        EXPECT_TRUE(begin == from ||
                    !bytes->Contains(static_cast<unsigned char>(s[begin - 1])))
            << pattern << " on \"" << s << "\" from " << from
            << " begins at " << begin;
      }
    }
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
