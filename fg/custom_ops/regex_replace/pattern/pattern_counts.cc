#include "fg/custom_ops/regex_replace/pattern/pattern_counts.h"

#include <climits>
#include <regex>

#include "fg/custom_ops/regex_replace/pattern/ecma_scanner.h"

namespace fg {
namespace {

using regex_replace_internal::EcmaScanner;
using Token = EcmaScanner::Token;

// Whether a run of decimal digits has a value that fits in int. Leading
// zeros are fine: the compiler's arithmetic only overflows on value.
bool FitsInInt(const std::string& digits) {
  long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return false;
  }
  return true;
}

}  // namespace

void CheckRegexCounts(const std::string& pattern) {
  // The scanner stops at its first error; what follows it never reaches the
  // compiler's arithmetic either.
  for (EcmaScanner scanner(pattern);
       scanner.token() != Token::kEof && scanner.token() != Token::kError;
       scanner.Advance()) {
    if (scanner.token() == Token::kBackref && !FitsInInt(scanner.value())) {
      throw std::regex_error(std::regex_constants::error_backref);
    }
    if (scanner.token() == Token::kDupCount && !FitsInInt(scanner.value())) {
      throw std::regex_error(std::regex_constants::error_badbrace);
    }
  }
}

}  // namespace fg
