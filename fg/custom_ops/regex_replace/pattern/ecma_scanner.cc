/*
 * Splits ECMAScript pattern text into tokens, one at a time, for the parser. Advance reads the
 * next token into token_ and value_, and the constructor scans the first one. How characters are
 * read depends on a state: '[' and ']' switch into and out of bracket mode, and '{' and '}' switch
 * into and out of brace mode. value_ carries the text the parser needs, such as a character,
 * digits, a name, or "p" or "n" for the two forms of an assertion. Once kError is set, scanning
 * stops there.
 */
#include "fg/custom_ops/regex_replace/pattern/ecma_scanner.h"

#include <cstring>

namespace fg {
namespace regex_replace_internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters that are special outside brackets. NUL is not among them:
// libstdc++ takes it as an ordinary character in ECMAScript.
bool IsSpecial(char c) {
  // The length 14 covers exactly the listed characters, not the literal's terminator.
  return c != '\0' && std::memchr("^$\\.*+?()[]{}|", c, 14) != nullptr;
}

// The single-character escapes; \b only means backspace inside brackets.
bool SimpleEscape(char c, char* out) {
  switch (c) {
    case '0':
      *out = '\0';
      return true;
    case 'b':
      *out = '\b';
      return true;
    case 'f':
      *out = '\f';
      return true;
    case 'n':
      *out = '\n';
      return true;
    case 'r':
      *out = '\r';
      return true;
    case 't':
      *out = '\t';
      return true;
    case 'v':
      *out = '\v';
      return true;
    default:
      return false;
  }
}

}  // namespace

EcmaScanner::EcmaScanner(std::string_view pattern) : pattern_(pattern) {
  Advance();
}

void EcmaScanner::Set(Token token, std::string value) {
  token_ = token;
  value_ = std::move(value);
}

void EcmaScanner::Advance() {
  // kError sticks, so every later Match fails at the spot where scanning failed.
  if (token_ == Token::kError) return;
  // The end of input is checked before the state, so an unclosed bracket or brace yields kEof,
  // which the parser then rejects.
  if (AtEnd()) {
    Set(Token::kEof);
    return;
  }
  switch (state_) {
    case State::kNormal:
      ScanNormal();
      break;
    case State::kInBracket:
      ScanInBracket();
      break;
    case State::kInBrace:
      ScanInBrace();
      break;
  }
}

void EcmaScanner::ScanNormal() {
  const char c = Next();
  if (!IsSpecial(c)) {
    Set(Token::kOrdChar, std::string(1, c));
    return;
  }
  switch (c) {
    case '\\':
      if (AtEnd()) {
        Set(Token::kError);
        return;
      }
      EatEscape();
      return;
    case '(':
      // Only "(?:", "(?=" and "(?!" are accepted; any other character, or the end of input, after
      // "(?" is an error.
      if (!AtEnd() && Peek() == '?') {
        ++pos_;
        if (AtEnd()) {
          Set(Token::kError);
          return;
        }
        const char kind = Next();
        if (kind == ':') {
          Set(Token::kSubexprNoGroupBegin);
        } else if (kind == '=') {
          Set(Token::kLookaheadBegin, "p");
        } else if (kind == '!') {
          Set(Token::kLookaheadBegin, "n");
        } else {
          Set(Token::kError);
        }
      } else {
        Set(Token::kSubexprBegin);
      }
      return;
    case ')':
      Set(Token::kSubexprEnd);
      return;
    case '[':
      // The state changes as this token is produced, so the next Advance already scans inside the
      // bracket; '^' means negation only directly after '['.
      state_ = State::kInBracket;
      if (!AtEnd() && Peek() == '^') {
        ++pos_;
        Set(Token::kBracketNegBegin);
      } else {
        Set(Token::kBracketBegin);
      }
      return;
    case '{':
      state_ = State::kInBrace;
      Set(Token::kIntervalBegin);
      return;
    // An unmatched ']' or '}' is an ordinary character outside brackets.
    case ']':
    case '}':
      Set(Token::kOrdChar, std::string(1, c));
      return;
    case '^':
      Set(Token::kLineBegin);
      return;
    case '$':
      Set(Token::kLineEnd);
      return;
    case '.':
      Set(Token::kAnyChar);
      return;
    case '*':
      Set(Token::kClosure0);
      return;
    case '+':
      Set(Token::kClosure1);
      return;
    case '?':
      Set(Token::kOpt);
      return;
    case '|':
      Set(Token::kOr);
      return;
    default:
      Set(Token::kError);
      return;
  }
}

void EcmaScanner::ScanInBracket() {
  const char c = Next();
  if (c == '-') {
    Set(Token::kBracketDash);
  } else if (c == '[') {
    if (AtEnd()) {
      Set(Token::kError);
      return;
    }
    const char kind = Peek();
    // A '[' followed by anything other than '.', ':' or '=' is an ordinary member. EatClass leaves
    // the name in value_, and the kind is set here only after it succeeds.
    if (kind == '.' || kind == ':' || kind == '=') {
      ++pos_;
      EatClass(kind);
      if (token_ == Token::kError) return;
      token_ = kind == '.'   ? Token::kCollSymbol
               : kind == ':' ? Token::kCharClassName
                             : Token::kEquivClassName;
    } else {
      Set(Token::kOrdChar, "[");
    }
  } else if (c == ']') {
    // A ']' closes the bracket at any position, including the first, so "[]" is an empty set.
    state_ = State::kNormal;
    Set(Token::kBracketEnd);
  } else if (c == '\\') {
    if (AtEnd()) {
      Set(Token::kError);
      return;
    }
    EatEscape();
  } else {
    Set(Token::kOrdChar, std::string(1, c));
  }
}

void EcmaScanner::ScanInBrace() {
  const char c = Next();
  // Digit runs are read whole: "{12,3}" gives kDupCount "12", kComma, kDupCount "3" and
  // kIntervalEnd; any other character, such as a space, is an error.
  if (IsDigit(c)) {
    std::string digits(1, c);
    while (!AtEnd() && IsDigit(Peek())) digits += Next();
    Set(Token::kDupCount, std::move(digits));
  } else if (c == ',') {
    Set(Token::kComma);
  } else if (c == '}') {
    state_ = State::kNormal;
    Set(Token::kIntervalEnd);
  } else {
    Set(Token::kError);
  }
}

// Called with the backslash consumed and at least one character left.
void EcmaScanner::EatEscape() {
  const char c = Next();
  char simple;
  // Outside brackets 'b' falls through to the word-boundary branch below.
  if (SimpleEscape(c, &simple) && (c != 'b' || state_ == State::kInBracket)) {
    Set(Token::kOrdChar, std::string(1, simple));
  } else if (c == 'b' || c == 'B') {
    Set(Token::kWordBound, c == 'b' ? "p" : "n");
  } else if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' ||
             c == 'W') {
    Set(Token::kQuotedClass, std::string(1, c));
  } else if (c == 'c') {
    // libstdc++ takes \cX as the character X itself.
    if (AtEnd()) {
      Set(Token::kError);
      return;
    }
    Set(Token::kOrdChar, std::string(1, Next()));
  } else if (c == 'x' || c == 'u') {
    const int count = c == 'x' ? 2 : 4;
    std::string digits;
    for (int i = 0; i < count; ++i) {
      if (AtEnd() || !IsHexDigit(Peek())) {
        Set(Token::kError);
        return;
      }
      digits += Next();
    }
    Set(Token::kHexNum, std::move(digits));
  } else if (IsDigit(c)) {
    std::string digits(1, c);
    while (!AtEnd() && IsDigit(Peek())) digits += Next();
    Set(Token::kBackref, std::move(digits));
  } else {
    // Any other escaped character stands for itself, such as "\." for '.'.
    Set(Token::kOrdChar, std::string(1, c));
  }
}

// Reads "name<delimiter>]" after "[<delimiter>".
void EcmaScanner::EatClass(char delimiter) {
  std::string name;
  while (!AtEnd() && Peek() != delimiter) name += Next();
  // The name must be followed by its own delimiter and then ']': "[:alpha:]" passes, while
  // "[:alpha]" reads on to the end and fails.
  if (AtEnd() || Next() != delimiter || AtEnd() || Next() != ']') {
    Set(Token::kError);
    return;
  }
  value_ = std::move(name);
}

}  // namespace regex_replace_internal
}  // namespace fg
