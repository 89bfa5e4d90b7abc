// Bytes shown safely in test names and messages: control bytes, backslashes
// and bytes at or above 0x80 as \xHH.
#ifndef TESTS_ENGINES_LOOPS_PRINTABLE_H_
#define TESTS_ENGINES_LOOPS_PRINTABLE_H_

#include <cstdio>
#include <string>

namespace loops_test {

inline std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace loops_test

#endif  // TESTS_ENGINES_LOOPS_PRINTABLE_H_
