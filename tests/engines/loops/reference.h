// What the loops' unit tests compare with, and how they name a case: the
// result of std::regex_replace itself, with the flags the operator uses,
// and a case's pattern, flags, format and text shown safely.
#ifndef TESTS_ENGINES_LOOPS_REFERENCE_H_
#define TESTS_ENGINES_LOOPS_REFERENCE_H_

#include <locale>
#include <ostream>
#include <regex>
#include <string>

#include "printable.h"

namespace loops_test {

inline std::string StdRegexReplace(const std::string& pattern, bool icase,
                                   const std::string& format,
                                   const std::string& text,
                                   const std::locale& locale = std::locale()) {
  std::regex regex;
  regex.imbue(locale);
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (icase) flags |= std::regex::icase;
  regex.assign(pattern, flags);
  return std::regex_replace(text, regex, format);
}

inline void DescribeCase(const char* pattern, bool icase, const char* format,
                         const char* text, std::ostream* os) {
  *os << "pattern \"" << Printable(pattern) << "\" icase " << icase
      << " format \"" << Printable(format) << "\" text \"" << Printable(text)
      << "\"";
}

}  // namespace loops_test

#endif  // TESTS_ENGINES_LOOPS_REFERENCE_H_
