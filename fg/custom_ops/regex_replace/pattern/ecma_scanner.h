// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// Splits a pattern into the tokens of libstdc++'s ECMAScript scanner
// (bits/regex_scanner.tcc), token for token, so that the parser sees exactly
// what std::regex sees. Only the "C" locale is handled: the scanner's
// narrow() and digit tests are then plain ASCII.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SCANNER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SCANNER_H_

#include <string>
#include <string_view>

namespace fg {
namespace regex_replace_internal {

class EcmaScanner {
 public:
  enum class Token {
    kAnyChar,              // .
    kOrdChar,              // value(): the one character
    kHexNum,               // \xHH or \uHHHH; value(): the hex digits
    kBackref,              // \N...; value(): the digits
    kSubexprBegin,         // (
    kSubexprNoGroupBegin,  // (?:
    kLookaheadBegin,       // (?= or (?!; value(): "p" or "n"
    kSubexprEnd,           // )
    kBracketBegin,         // [
    kBracketNegBegin,      // [^
    kBracketEnd,           // ]
    kIntervalBegin,        // {
    kIntervalEnd,          // }
    kQuotedClass,          // \d \D \s \S \w \W; value(): the letter
    kCharClassName,        // [:name:]
    kCollSymbol,           // [.name.]
    kEquivClassName,       // [=name=]
    kOpt,                  // ?
    kOr,                   // |
    kClosure0,             // *
    kClosure1,             // +
    kLineBegin,            // ^
    kLineEnd,              // $
    kWordBound,            // \b or \B; value(): "p" or "n"
    kComma,                // , inside braces
    kDupCount,             // digits inside braces
    kEof,
    kBracketDash,  // - inside brackets
    kError,        // std::regex would have thrown here
  };

  explicit EcmaScanner(std::string_view pattern);

  void Advance();
  Token token() const { return token_; }
  const std::string& value() const { return value_; }

 private:
  enum class State { kNormal, kInBrace, kInBracket };

  void ScanNormal();
  void ScanInBracket();
  void ScanInBrace();
  void EatEscape();
  void EatClass(char delimiter);
  void Set(Token token, std::string value = std::string());
  bool AtEnd() const { return pos_ == pattern_.size(); }
  char Next() { return pattern_[pos_++]; }
  char Peek() const { return pattern_[pos_]; }

  std::string_view pattern_;
  std::size_t pos_ = 0;
  State state_ = State::kNormal;
  Token token_ = Token::kEof;
  std::string value_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_ECMA_SCANNER_H_
