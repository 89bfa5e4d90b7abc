#include "fg/custom_ops/regex_replace/pattern_counts.h"

#include <climits>
#include <regex>

namespace fg {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances pos past a run of decimal digits; whether its value fits in int.
// Leading zeros are fine: the compiler's arithmetic only overflows on value.
bool SkipDigitsFitInInt(const std::string& p, size_t& pos) {
  long value = 0;
  for (; pos < p.size() && IsDigit(p[pos]); ++pos) {
    if (value <= INT_MAX) value = value * 10 + (p[pos] - '0');
  }
  return value <= INT_MAX;
}

// Position after an escape whose backslash is just before pos. Only the
// lengths matter here: \cX takes one more character, a digit escape all the
// digits that follow; \xHH and \uHHHH leave hex digits, which are ordinary
// characters in every state.
size_t SkipEscape(const std::string& p, size_t pos) {
  if (pos >= p.size()) return pos;
  const char c = p[pos++];
  if (c == 'c') return pos < p.size() ? pos + 1 : pos;
  if (IsDigit(c)) {
    --pos;
    SkipDigitsFitInInt(p, pos);
  }
  return pos;
}

// Position after "[:name:]", "[.name.]" or "[=name=]" inside a bracket
// expression; pos is at the ':', '.' or '='.
size_t SkipClassName(const std::string& p, size_t pos) {
  const char delimiter = p[pos++];
  for (; pos + 1 < p.size(); ++pos) {
    if (p[pos] == delimiter && p[pos + 1] == ']') return pos + 2;
  }
  return p.size();
}

}  // namespace

void CheckRegexCounts(const std::string& pattern) {
  enum class State { kNormal, kBracket, kBrace } state = State::kNormal;
  const std::string& p = pattern;
  size_t pos = 0;
  while (pos < p.size()) {
    const char c = p[pos++];
    switch (state) {
      case State::kNormal:
        if (c == '\\' && pos < p.size() && p[pos] >= '1' && p[pos] <= '9') {
          if (!SkipDigitsFitInInt(p, pos)) {
            throw std::regex_error(std::regex_constants::error_backref);
          }
        } else if (c == '\\') {
          pos = SkipEscape(p, pos);
        } else if (c == '[') {
          state = State::kBracket;
          if (pos < p.size() && p[pos] == '^') ++pos;
        } else if (c == '{') {
          state = State::kBrace;
        }
        break;
      case State::kBracket:
        if (c == '\\') {
          pos = SkipEscape(p, pos);
        } else if (c == '[' && pos < p.size() &&
                   (p[pos] == ':' || p[pos] == '.' || p[pos] == '=')) {
          pos = SkipClassName(p, pos);
        } else if (c == ']') {
          state = State::kNormal;
        }
        break;
      case State::kBrace:
        if (IsDigit(c)) {
          --pos;
          if (!SkipDigitsFitInInt(p, pos)) {
            throw std::regex_error(std::regex_constants::error_badbrace);
          }
        } else if (c == '}') {
          state = State::kNormal;
        }
        break;
    }
  }
}

}  // namespace fg
